// The temporary file that the demo and its export are written to: what a
// folder shows of it while it is written, what removes it, and what its
// commit leaves.

#include "driver/TemporaryFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace demomend;

namespace
{
	// Whether the folder's file system makes files without a name.
	bool MakesUnnamedFiles(const fs::path& folder)
	{
#ifdef __linux__
		const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
		if (fd < 0)
			return false;
		::close(fd);
		return true;
#else
		(void)folder;
		return false;
#endif
	}

	std::string Text(const fs::path& path)
	{
		const std::vector<std::byte> bytes = ReadFileBytes(path);
		return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
	}
}

// Where the file system allows, nothing of the file is in the folder until
// it is committed (so that no way of ending the tool leaves it behind);
// committed, it is the target and nothing else; not committed, nothing.
TEST(TemporaryFile, HasANameOnlyOnceCommitted)
{
	struct Case
	{
		const char* m_Name;
		const char* m_Target; // below the folder
		TemporaryFile::Folders m_Folders;
		bool m_Commit;
		std::vector<std::string> m_After; // the folder's names at the end
	};
	const Case cases[] = {
		{ "committed", "out.jsonl", TemporaryFile::Folders::MustExist, true, { "out.jsonl" } },
		{ "committed into folders it makes", "a/b/out.jsonl", TemporaryFile::Folders::Create, true, { "a" } },
		{ "not committed", "out.jsonl", TemporaryFile::Folders::MustExist, false, {} },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		TempDir dir;
		const bool unnamed = MakesUnnamedFiles(dir.Path());
		{
			TemporaryFile file((dir / c.m_Target).string(), c.m_Folders);
			ASSERT_TRUE(file.IsOpen());
			EXPECT_EQ(file.IsUnnamed(), unnamed);
			ASSERT_GE(std::fputs("written", file.Get()), 0);
			std::fflush(file.Get());
			// A named temporary file is hidden; one without a name is not
			// there at all.
			EXPECT_EQ(ListFolder(dir.Path()).size(), unnamed ? 0u : 1u);
			if (c.m_Commit)
			{
				ASSERT_TRUE(file.Commit()) << file.GetError().message();
				EXPECT_EQ(Text(dir / c.m_Target), "written");
			}
		}
		EXPECT_EQ(ListFolder(dir.Path()), c.m_After);
	}
}

// A file that replaces another takes its permission bits, and a file of no
// name as well.
#ifndef _WIN32
TEST(TemporaryFile, ReplacedFileKeepsItsPermissions)
{
	TempDir dir;
	const fs::path target = dir / "out.jsonl";
	WriteTextFile(target, "old");
	fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
	TemporaryFile file(target.string());
	ASSERT_TRUE(file.IsOpen());
	std::fputs("new", file.Get());
	ASSERT_TRUE(file.Commit()) << file.GetError().message();
	EXPECT_EQ(Text(target), "new");
	EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
		fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
#endif

// What a signal's or console event's handler does before the tool ends:
// every temporary file with a name goes, also while it is open (Windows
// deletes a file that is open once it is closed), so that its commit then
// fails; one without a name has nothing to remove and commits as before.
TEST(TemporaryFile, RemovedByTheHandlersOfTheToolsEnd)
{
	TempDir dir;
	const fs::path target = dir / "out.jsonl";
	bool unnamed = false;
	{
		TemporaryFile file(target.string());
		ASSERT_TRUE(file.IsOpen());
		unnamed = file.IsUnnamed();
		std::fputs("written", file.Get());
		EXPECT_EQ(RemoveTemporaryFiles(), unnamed ? 0u : 1u);
		EXPECT_EQ(file.Commit(), unnamed);
	}
	EXPECT_EQ(ListFolder(dir.Path()), unnamed ? std::vector<std::string>{ "out.jsonl" } : std::vector<std::string>{});
	EXPECT_EQ(RemoveTemporaryFiles(), 0u);
}
