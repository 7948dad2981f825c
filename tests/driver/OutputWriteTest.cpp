#include "support/RunTool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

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

	static std::string Failure(const std::string& path)
	{
		return "Writing output demo (" + path + ")\nFailed to write output file " + path + "!\n";
	}

	TempDir m_Dir;
	fs::path m_Input;
	std::vector<std::byte> m_InputBytes;
};

TEST_F(OutputWrite, UnwritableOutputs)
{
	fs::create_directory(m_Dir / "folder");
	WriteTextFile(m_Dir / "folder" / "inside", "kept");
	const std::string cases[] = {
		"", // no -o: a repaired demo has nowhere to go
		(m_Dir / "missing" / "out.dem").string(),
		(m_Dir / "folder").string(),
	};
	for (const std::string& output : cases)
	{
		SCOPED_TRACE(output);
		std::vector<std::string> args{ "-i", m_Input.string() };
		if (!output.empty())
			args.insert(args.end(), { "-o", output });
		const ToolResult r = RunTool(args);
		EXPECT_EQ(r.m_Status, 1);
		EXPECT_TRUE(r.m_Out.ends_with(Failure(output))) << r.m_Out;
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
	EXPECT_TRUE(r.m_Out.ends_with(Failure(output.string()))) << r.m_Out;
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
