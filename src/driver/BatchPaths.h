#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace demomend
{
// Where a demo of a batch puts a file of its own under a folder the user
// chose (its export, say): the demo's path as the list line or the folder
// gave it, below the folder, with `suffix` added to its file name. An
// absolute path loses its root and ".." becomes "up", so that every such file
// stays inside the folder ("." parts and empty ones are left out):
// `/p/a.dem` and `p/a.dem` both become `FOLDER/p/a.dem` + suffix, `../E/a.dem`
// becomes `FOLDER/up/E/a.dem` + suffix.
std::filesystem::path PathBelowFolder(
	const std::filesystem::path& folder, const std::filesystem::path& demo, std::string_view suffix = {});

// The first part of `path` below `folder` that is a symbolic link, the file
// itself included, or an empty path when none is. The folder itself may be a
// link; `path` is one that PathBelowFolder made from it. Parts that do not
// exist yet are no links.
std::filesystem::path FirstLinkBelow(const std::filesystem::path& folder, const std::filesystem::path& path);

// A key under which two spellings of one file compare equal: the absolute
// path with links, "." and ".." resolved as far as it exists (on Windows
// without regard to the case of ASCII letters, as its file systems compare
// names).
std::string PathKey(const std::filesystem::path& path);
} // namespace demomend
