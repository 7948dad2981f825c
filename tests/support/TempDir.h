/*
 * Gives a test a scratch folder on disk and small helpers to fill and inspect it. A TempDir
 * creates its folder on construction and deletes the tree on destruction, so paths built from it
 * are usable only while it lives. The free functions take any path and keep no state; reading and
 * writing are binary, so line ends pass through unchanged.
 */
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

// A fresh folder, removed with everything in it at the end of the test.
class TempDir
{
public:
	TempDir()
	{
		// A folder that did not exist before, under a name nobody can guess.
		std::random_device random;
		const std::filesystem::path base = std::filesystem::temp_directory_path();
		for (int attempt = 0; attempt < 100; ++attempt)
		{
			const std::filesystem::path path = base / ("demomend-test-" + std::to_string(random()) + "-" +
				std::to_string(random()));
			std::error_code ec;
			// False with no error means the folder already exists, so the loop draws another name;
			// a real error ends it below.
			if (std::filesystem::create_directory(path, ec))
			{
				std::filesystem::permissions(path, std::filesystem::perms::owner_all,
					std::filesystem::perm_options::replace, ec);
				m_Path = path;
				return;
			}
			if (ec)
				throw std::runtime_error("cannot create a folder in " + base.string());
		}
		throw std::runtime_error("no free folder name in " + base.string());
	}
	~TempDir()
	{
		// The error_code overload reports failure without throwing filesystem_error out of the
		// destructor.
		std::error_code ec;
		std::filesystem::remove_all(m_Path, ec);
	}
	// A copy would delete the same folder a second time, while the other object still used it.
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::filesystem::path& Path() const { return m_Path; }
	// An absolute `p` replaces the folder instead of being appended to it.
	std::filesystem::path operator/(const std::filesystem::path& p) const { return m_Path / p; }

private:
	std::filesystem::path m_Path;
};

inline std::vector<std::byte> ReadFileBytes(const std::filesystem::path& path)
{
	std::ifstream file(path, std::ios::binary);
	if (!file)
		throw std::runtime_error("cannot read " + path.string());
	// The extra parentheses keep this from being parsed as a function declaration.
	std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	const auto* p = reinterpret_cast<const std::byte*>(chars.data());
	return std::vector<std::byte>(p, p + chars.size());
}

inline void WriteTextFile(const std::filesystem::path& path, const std::string& text)
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file << text;
	if (!file)
		throw std::runtime_error("cannot write " + path.string());
}

// Names in a folder, sorted, without the folder.
inline std::vector<std::string> ListFolder(const std::filesystem::path& folder)
{
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(folder))
		names.push_back(entry.path().filename().string());
	// Directory iteration order is unspecified, so sorting makes the result comparable with a
	// fixed list.
	std::sort(names.begin(), names.end());
	return names;
}
