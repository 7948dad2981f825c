#include "driver/ProcessDemo.h"

#include "console/Console.h"
#include "driver/DemoPass.h"
#include "driver/ReplaceFileContents.h"
#include "driver/Utf8Path.h"
#include "world/WorldState.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

namespace
{
	void PrintInputError(const std::string& text)
	{
		cc::Out << cc::Red << cc::Bold << text << cc::Reset << std::endl;
	}
}

int ProcessDemo(const std::string& inputPath, const std::string& outputPath)
{
	cc::Out << "test: sizeof(WorldState) = " << sizeof(WorldState) << " (" << sizeof(WorldState) / 1024 << " KB)"
			<< std::endl;

	cc::Out << cc::Cyan << cc::Bold << "Loading " << inputPath << "..." << cc::Reset << std::endl;

	// Only a regular file (or a link to one) is opened: a folder can be
	// opened as a stream on some systems but never read as a demo, and
	// opening a FIFO blocks until a writer comes, maybe forever.
	const std::filesystem::path input = PathFromUtf8(inputPath);
	std::error_code ec;
	std::ifstream file;
	if (std::filesystem::is_regular_file(input, ec))
		file.open(input, std::ios::binary);
	if (!file.is_open())
	{
		PrintInputError("Unable to open input file " + inputPath + " for read.");
		return 1;
	}

	// Pipes and other streams that cannot seek have no size to read up to.
	file.seekg(0, std::ios::end);
	const std::streamoff end = file.tellg();
	if (!file || end < 0)
	{
		PrintInputError("Unable to determine the size of input file " + inputPath + ".");
		return 1;
	}
	const size_t size = static_cast<size_t>(end);

	cc::Out << cc::Cyan << "Loading " << size << " bytes into RAM..." << cc::Reset << std::endl;

	std::shared_ptr<std::byte[]> data = std::make_shared_for_overwrite<std::byte[]>(size);
	file.seekg(0, std::ios::beg);
	file.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size));
	const std::streamsize got = file.gcount();
	file.close();
	if (got != static_cast<std::streamsize>(size))
	{
		// The file shrank or could not be read: decoding what arrived would
		// only report a broken demo that is not broken.
		PrintInputError("Unable to read input file " + inputPath + ": got " + std::to_string(got) + " of " +
			std::to_string(size) + " bytes.");
		return 1;
	}

	cc::Out << cc::Cyan << cc::Bold << "Decoding demo..." << cc::Reset << std::endl;

	return ProcessDemoData(std::move(data), size, outputPath);
}

int ProcessDemoData(std::shared_ptr<std::byte[]> data, size_t size, const std::string& outputPath)
{
	DemoPass pass(std::move(data), size);
	pass.Run();
	if (!pass.IsRepaired())
		return 0;
	return WriteOutputDemo(outputPath, pass.GetOutputBytes());
}

int WriteOutputDemo(const std::string& outputPath, std::span<const std::byte> bytes)
{
	cc::Out << "Writing output demo (" << outputPath << ")" << cc::ResetEndl;
	// A device, FIFO, socket or folder, or a file without write permission,
	// is left as it is: replacing it by a regular file would break the node.
	const std::string refusal = OutputRefusal(outputPath);
	if (refusal.empty() && ReplaceFileContents(outputPath, bytes))
		return 0;
	cc::Out << cc::Red << cc::Bold << "Failed to write output file " << outputPath << "!" << cc::ResetEndl;
	if (!refusal.empty())
		cc::Out << cc::Red << cc::Bold << "Refusing to replace " << outputPath << ": it " << refusal << "."
				<< cc::ResetEndl;
	return 1;
}
