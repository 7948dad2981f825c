// The tool's driver on arbitrary command lines and list files: option
// parsing, list lines, batch planning (paths below folders, export paths,
// the checks that nothing of the run is replaced), the batch and the
// summary. An input is the command line's words, each ended by a zero
// byte, then a line feed, then the list file "list.txt" (a list is read
// when the words name it). Everything runs in a temporary folder of the
// process that holds a few demos of the builder: words and list lines that
// could reach a path outside it (an absolute path, "..", a "/" in a word,
// "-" for standard output) are refused before the run, so that nothing is
// written outside the folder.

#include "FuzzSupport.h"

#include "DemoBuilder.h"
#include "HostileDemos.h"
#include "SampleDemos.h"
#include "driver/Driver.h"
#include "common/PrintFlags.h"
#include "driver/Options.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace demomend;

namespace
{
	fs::path g_Folder;

	// The demos every run finds in the folder, as written and when;
	// anything else is removed after each run, and a demo that a run
	// replaced (its repaired or salvaged self written over it) is written
	// again, so that every run starts from the same folder.
	struct KeptDemo
	{
		fs::path m_Path;
		std::vector<std::byte> m_Bytes;
		fs::file_time_type m_Written;
	};
	std::vector<KeptDemo> g_Kept;

	void Keep(const fs::path& path, std::vector<std::byte> bytes)
	{
		fs::create_directories(path.parent_path());
		WriteBytesFile(path, bytes);
		g_Kept.push_back({ path, std::move(bytes), fs::last_write_time(path) });
	}

	void MakeFolder()
	{
		char pattern[] = "/tmp/demomend-fuzz-driver-XXXXXX";
		if (!mkdtemp(pattern))
			std::abort();
		g_Folder = pattern;
		const std::vector<std::byte> demo = demobuilder::EveryKindDemo();
		Keep(g_Folder / "a.dem", demo);
		Keep(g_Folder / "cut.dem", std::vector<std::byte>(demo.begin(), demo.end() - 40));
		Keep(g_Folder / "sub" / "b.dem", demo);
		// Demos that reach rare lines: a complete demo whose playback fields
		// salvage sets, a snapshot that leaves the repair no room, an array
		// that verification finds different.
		Keep(g_Folder / "fields.dem", demobuilder::PlaybackFieldsDemo(0.015625f, 40, false));
		Keep(g_Folder / "noroom.dem", demobuilder::NoRoomForBaselinesDemo());
		Keep(g_Folder / "array.dem", demobuilder::ArrayDetailDemo());
		if (chdir(g_Folder.c_str()) != 0)
			std::abort();
		std::atexit([] {
			std::error_code ec;
			fs::current_path(fs::temp_directory_path(), ec);
			fs::remove_all(g_Folder, ec);
		});
	}

	void Clean()
	{
		std::error_code ec;
		const auto kept = [](const fs::path& path) {
			for (const KeptDemo& demo : g_Kept)
				if (demo.m_Path == path)
					return true;
			return false;
		};
		for (const fs::directory_entry& entry : fs::directory_iterator(g_Folder, ec))
		{
			if (!kept(entry.path()) && entry.path() != g_Folder / "sub")
				fs::remove_all(entry.path(), ec);
		}
		for (const fs::directory_entry& entry : fs::directory_iterator(g_Folder / "sub", ec))
		{
			if (!kept(entry.path()))
				fs::remove_all(entry.path(), ec);
		}
		for (KeptDemo& demo : g_Kept)
		{
			const fs::file_status status = fs::symlink_status(demo.m_Path, ec);
			if (fs::is_regular_file(status) && fs::last_write_time(demo.m_Path, ec) == demo.m_Written)
				continue;
			fs::remove_all(demo.m_Path, ec);
			fs::create_directories(demo.m_Path.parent_path(), ec);
			WriteBytesFile(demo.m_Path, demo.m_Bytes);
			demo.m_Written = fs::last_write_time(demo.m_Path, ec);
		}
	}

	// Whether a path of the input could lead outside the folder.
	bool LeavesFolder(std::string_view path)
	{
		if (path.empty())
			return false;
		if (path.front() == '/' || path.front() == '\\' || path == "-")
			return true;
		size_t start = 0;
		while (start <= path.size())
		{
			const size_t end = std::min(path.find_first_of("/\\", start), path.size());
			if (path.substr(start, end - start) == "..")
				return true;
			start = end + 1;
		}
		return false;
	}

	void ResetOptions()
	{
		g_InputPath.clear();
		g_OutputPath.clear();
		g_OutputFolder.clear();
		g_ExportPath.clear();
		g_ExportKinds = ExportKinds::Default();
		g_Verify = false;
		g_Salvage = false;
		g_Jobs = 0;
		g_KeepGoing = false;
		g_Quiet = false;
		g_PrintNotes = true;
		fuzz::SetTracing(false);
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	fuzz::DiscardConsole();
	MakeFolder();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	const std::string_view input(reinterpret_cast<const char*>(data), size);
	const size_t split = input.find('\n');
	const std::string_view words = input.substr(0, split);
	const std::string_view list = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

	std::vector<std::string> args{ "demomend" };
	for (size_t start = 0; start < words.size();)
	{
		size_t end = words.find('\0', start);
		if (end == std::string_view::npos)
			end = words.size();
		args.emplace_back(words.substr(start, end - start));
		start = end + 1;
	}
	if (args.size() > 32)
		return 0;
	for (const std::string& arg : args)
	{
		// No path out of the folder; "--" words are options, of which -j
		// would only make threads.
		if (arg.find('/') != std::string::npos || arg.find('\\') != std::string::npos || LeavesFolder(arg) ||
			arg.rfind("-j", 0) == 0 || arg.rfind("--j", 0) == 0)
			return 0;
	}
	for (size_t start = 0; start < list.size();)
	{
		size_t end = list.find('\n', start);
		if (end == std::string_view::npos)
			end = list.size();
		std::string_view line = list.substr(start, end - start);
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		if (LeavesFolder(line) || line.find(':') != std::string_view::npos)
			return 0;
		start = end + 1;
	}

	{
		std::ofstream file(g_Folder / "list.txt", std::ios::binary | std::ios::trunc);
		file.write(list.data(), static_cast<std::streamsize>(list.size()));
	}
	std::vector<char*> argv;
	for (std::string& arg : args)
		argv.push_back(arg.data());
	argv.push_back(nullptr);

	ResetOptions();
	fuzz::RunGuarded([&] { (void)RunDriver(static_cast<int>(args.size()), argv.data()); });
	ResetOptions();
	Clean();
	return 0;
}
