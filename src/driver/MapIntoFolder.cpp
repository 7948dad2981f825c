/*
 * Rebuilds the name part by part: "/a/../b.dem" under "out" becomes "out/a/up/b.dem".
 */
#include "driver/MapIntoFolder.h"

namespace fs = std::filesystem;

fs::path MapIntoFolder(const fs::path& folder, const fs::path& name)
{
	fs::path path = folder;
	for (const fs::path& part : name.relative_path())
	{
		if (part == "..")
			path /= "up";
		else if (part != "." && !part.empty())
			path /= part;
	}
	return path;
}
