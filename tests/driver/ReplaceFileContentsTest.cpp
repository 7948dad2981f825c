/*
 * Replaces a file's contents with longer, shorter and empty data, then tries paths that cannot be
 * written, checking after each failure that the folders list what they did before.
 */
#include "driver/ReplaceFileContents.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using namespace demomend;

namespace
{
	// The cast keeps the low eight bits, so values run 1, 8, 15 and wrap at index 37, where 260
	// becomes 4. Neighbouring bytes differ, which exposes shifted data.
	std::vector<std::byte> Pattern(size_t n)
	{
		std::vector<std::byte> bytes(n);
		for (size_t i = 0; i < n; ++i)
			bytes[i] = static_cast<std::byte>(i * 7 + 1);
		return bytes;
	}
}

TEST(ReplaceFileContents, WritesANewFileAndReplacesAnOldOne)
{
	TempDir dir;
	const auto target = dir / "out.dem";
	ASSERT_TRUE(ReplaceFileContents(target.string(), Pattern(5000)));
	EXPECT_EQ(ReadFileBytes(target), Pattern(5000));

	// Going from 5000 bytes to 3 and then to none would reveal a leftover tail; empty contents are
	// valid and leave an empty file.
	ASSERT_TRUE(ReplaceFileContents(target.string(), Pattern(3)));
	EXPECT_EQ(ReadFileBytes(target), Pattern(3));
	ASSERT_TRUE(ReplaceFileContents(target.string(), {}));
	EXPECT_EQ(ReadFileBytes(target), std::vector<std::byte>{});
	EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{ "out.dem" });
}

TEST(ReplaceFileContents, FailuresLeaveTheTargetAndNoTemporaryFile)
{
	TempDir dir;
	std::filesystem::create_directory(dir / "folder");
	WriteTextFile(dir / "folder" / "inside", "kept");
	const std::string cases[] = {
		"",
		(dir / "no-such-folder" / "out.dem").string(),
		(dir / "folder").string(),   // a folder cannot be replaced by a file
		(dir / "folder/").string(),  // names no file
		(dir / "folder" / "..").string(),
	};
	for (const std::string& path : cases)
	{
		EXPECT_FALSE(ReplaceFileContents(path, Pattern(10))) << path;
		EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{ "folder" }) << path;
		EXPECT_EQ(ListFolder(dir / "folder"), std::vector<std::string>{ "inside" }) << path;
	}
}
