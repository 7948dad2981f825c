#include "support/RunTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// The tool on a demo that needs repair, with outputs that cannot be written:
// every failure is reported and ends with status 1, and nothing is left
// behind, neither a partial output nor a temporary file.
class OutputWrite : public testing::Test
{
protected:
	void SetUp() override
	{
		m_Input = m_Dir / "in.dem";
		const ToolResult made = RunProgram({ DEMOMEND_SAMPLE_PATH, m_Input.string() });
		ASSERT_EQ(made.m_Status, 0) << made.m_Err;
		m_InputBytes = ReadFileBytes(m_Input);
	}

	// The failure line, then the line that says why.
	static std::string Failure(const std::string& path, const std::string& why)
	{
		return "Writing output demo (" + path + ")\nFailed to write output file " + path + "!\n" + why + "\n";
	}

	TempDir m_Dir;
	fs::path m_Input;
	std::vector<std::byte> m_InputBytes;
};

TEST_F(OutputWrite, UnwritableOutputs)
{
	fs::create_directory(m_Dir / "folder");
	WriteTextFile(m_Dir / "folder" / "inside", "kept");
	struct Case
	{
		std::string output;
		std::string reason;
	};
	const Case cases[] = {
		{ (m_Dir / "missing" / "out.dem").string(), "No such file or directory" },
	};
	for (const auto& [output, reason] : cases)
	{
		SCOPED_TRACE(output);
		std::vector<std::string> args{ "-i", m_Input.string() };
		if (!output.empty())
			args.insert(args.end(), { "-o", output });
		const ToolResult r = RunTool(args);
		EXPECT_EQ(r.m_Status, 1);
		EXPECT_TRUE(r.m_Out.ends_with(Failure(output, "Reason: " + reason))) << r.m_Out;
		EXPECT_EQ(r.m_Err, "");
		EXPECT_EQ(ListFolder(m_Dir.Path()), (std::vector<std::string>{ "folder", "in.dem" }));
		EXPECT_EQ(ListFolder(m_Dir / "folder"), std::vector<std::string>{ "inside" });
	}
}

#if !defined(_WIN32)
// A file size limit is a POSIX resource limit.
TEST_F(OutputWrite, FullDiskLeavesTheTargetAsItWas)
{
	// A file size limit of 1 KiB (smaller than the demo) stands in for a full disk.
	const fs::path output = m_Dir / "out.dem";
	WriteTextFile(output, "previous output");
	const std::string command = "trap '' XFSZ; ulimit -f 1; exec \"$0\" -i \"$1\" -o \"$2\"";
	const ToolResult r =
		RunProgram({ "/bin/bash", "-c", command, DEMOMEND_TOOL_PATH, m_Input.string(), output.string() });
	EXPECT_EQ(r.m_Status, 1) << r.m_Out << r.m_Err;
	EXPECT_TRUE(r.m_Out.ends_with(Failure(output.string(), "Reason: File too large"))) << r.m_Out;
	std::ifstream in(output);
	EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "previous output");
	EXPECT_EQ(ListFolder(m_Dir.Path()), (std::vector<std::string>{ "in.dem", "out.dem" }));
}
#endif

TEST_F(OutputWrite, InPlace)
{
	// The input is loaded whole before the output replaces it.
	const ToolResult r = RunTool({ "-i", m_Input.string(), "-o", m_Input.string() });
	EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	const std::vector<std::byte> repaired = ReadFileBytes(m_Input);
	EXPECT_GT(repaired.size(), m_InputBytes.size());
	EXPECT_EQ(ListFolder(m_Dir.Path()), std::vector<std::string>{ "in.dem" });

	// What was written is complete: it reads back and needs no repair.
	const ToolResult again = RunTool({ "-i", m_Input.string(), "-o", m_Input.string() });
	EXPECT_EQ(again.m_Status, 0) << again.m_Err;
	EXPECT_EQ(again.m_Out.find("Writing output demo"), std::string::npos);
	EXPECT_EQ(ReadFileBytes(m_Input), repaired);
}

#ifndef _WIN32
// An output that exists and is no regular file, or may not be written, is
// refused with a red line and status 1, and stays exactly as it was.
TEST_F(OutputWrite, SpecialOutputsAreRefused)
{
	struct Case
	{
		const char* name;
		const char* reason;
	};
	const Case cases[] = {
		{ "folder", "is not a regular file" },
		{ "fifo", "is not a regular file" },
		{ "socket", "is not a regular file" },
		{ "device", "is not a regular file" },
		{ "read-only", "is not writable" },
		{ "link-to-fifo", "is not a regular file" },
	};
	fs::create_directory(m_Dir / "folder");
	ASSERT_EQ(mkfifo((m_Dir / "fifo").c_str(), 0600), 0);
	const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
	ASSERT_GE(sock, 0);
	sockaddr_un address{};
	address.sun_family = AF_UNIX;
	const std::string socketPath = (m_Dir / "socket").string();
	ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
	socketPath.copy(address.sun_path, socketPath.size());
	ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
	// A device node can only be made by root; the numbers are those of the
	// null device.
	const bool device = mknod((m_Dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
	WriteTextFile(m_Dir / "read-only", "kept");
	fs::permissions(m_Dir / "read-only", fs::perms(0444));
	fs::create_symlink("fifo", m_Dir / "link-to-fifo");
	const std::vector<std::string> before = ListFolder(m_Dir.Path());

	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const fs::path output = m_Dir / c.name;
		if (std::string(c.name) == "device" && !device)
			continue;
		const fs::file_type type = fs::symlink_status(output).type();
		const ToolResult r = RunTool({ "-i", m_Input.string(), "-o", output.string() });
		EXPECT_EQ(r.m_Status, 1);
		EXPECT_TRUE(r.m_Out.ends_with(
			Failure(output.string(), "Refusing to replace " + output.string() + ": it " + c.reason + ".")))
			<< r.m_Out;
		EXPECT_EQ(fs::symlink_status(output).type(), type);
		EXPECT_EQ(ListFolder(m_Dir.Path()), before);
	}
	close(sock);
	std::ifstream kept(m_Dir / "read-only");
	EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

// A link is followed: the file it names is replaced where it is, keeping its
// permission bits, and the link stays a link.
TEST_F(OutputWrite, LinksAreFollowedAndPermissionsKept)
{
	fs::create_directory(m_Dir / "sub");
	WriteTextFile(m_Dir / "sub" / "target.dem", "old");
	fs::permissions(m_Dir / "sub" / "target.dem", fs::perms(0640));
	fs::create_symlink("sub/target.dem", m_Dir / "link.dem");
	fs::create_symlink("link.dem", m_Dir / "link-to-link.dem");
	fs::create_symlink("sub/new.dem", m_Dir / "dangling.dem");

	for (const char* link : { "link.dem", "link-to-link.dem", "dangling.dem" })
	{
		SCOPED_TRACE(link);
		const ToolResult r = RunTool({ "-i", m_Input.string(), "-o", (m_Dir / link).string() });
		EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
		EXPECT_TRUE(fs::is_symlink(m_Dir / link));
	}
	const std::vector<std::byte> repaired = ReadFileBytes(m_Dir / "sub" / "target.dem");
	EXPECT_GT(repaired.size(), m_InputBytes.size());
	EXPECT_EQ(ReadFileBytes(m_Dir / "sub" / "new.dem"), repaired);
	EXPECT_EQ(fs::status(m_Dir / "sub" / "target.dem").permissions(), fs::perms(0640));
	EXPECT_EQ(ListFolder(m_Dir / "sub"), (std::vector<std::string>{ "new.dem", "target.dem" }));
	EXPECT_EQ(ListFolder(m_Dir.Path()),
		(std::vector<std::string>{ "dangling.dem", "in.dem", "link-to-link.dem", "link.dem", "sub" }));
}
#endif

// The temporary file beside the output has a short name of its own, so that
// the longest name a folder allows can be written.
TEST_F(OutputWrite, LongestFileName)
{
	const std::string name = std::string(250, 'n') + ".dem"; // 254 characters
	const ToolResult r = RunTool({ "-i", m_Input.string(), "-o", (m_Dir / name).string() });
	EXPECT_EQ(r.m_Status, 0) << r.m_Out << r.m_Err;
	EXPECT_GT(ReadFileBytes(m_Dir / name).size(), m_InputBytes.size());
	EXPECT_EQ(ListFolder(m_Dir.Path()), (std::vector<std::string>{ "in.dem", name }));
}
