#pragma once

#include "bitio/BitIOWriter.h"
#include "demo/DemoHeader.h"
#include "demo/IDemoCommand.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using namespace demomend;

// Assembles demo files for tests, benchmarks and samples from the library's
// own element writers: the header's and each command's WriteElement, with the
// type byte in front of a command exactly as the per-file pass writes it.
// Raw bytes and bits go in between for malformed cases. Other builder files
// add helpers for the elements they know (messages, tables, entities) on top
// of Command() and Writer().
class DemoBuilder
{
public:
	DemoBuilder() = default;

	// A header with every field set to something recognisable; every field
	// can be changed before it is passed to Header().
	static DemoHeader SampleHeader();

	// The header as given, its fields written as they are.
	DemoBuilder& Header(const DemoHeader& header);
	// The sample header, at the start of the demo, with the signon length
	// the game writes: the bytes from the end of the header to the type byte
	// of the first dem_synctick that Command() writes (0 without one).
	DemoBuilder& Header();

	// The command's type byte, then its body.
	DemoBuilder& Command(const IDemoCommand& command);
	// The type byte alone (any value, for unknown or invalid types).
	DemoBuilder& TypeByte(uint8_t type);
	// The dem_stop type byte that ends the command stream.
	DemoBuilder& Stop();

	DemoBuilder& Raw(std::span<const std::byte> bytes);
	DemoBuilder& Raw(std::initializer_list<uint8_t> bytes);
	DemoBuilder& RawBits(uint64_t value, unsigned bits);

	// Direct access for extensions that write their own elements.
	BitIOWriter& Writer() { return m_Writer; }

	// What has been written so far; a partial last byte is completed with
	// zero bits.
	std::vector<std::byte> Bytes() const;
	// The same bytes as a buffer the library's readers can share.
	std::shared_ptr<std::byte[]> SharedBytes() const;
	size_t Size() const;
	// Writes Bytes() to a file, replacing it; raises std::runtime_error if
	// that fails.
	void WriteFile(const std::filesystem::path& path) const;

private:
	BitIOWriter m_Writer;
	// Header() wrote the sample header, whose signon length the first
	// dem_synctick sets.
	bool m_SignonLengthPending = false;
};

// Writes the bytes to a file, replacing it and creating the folders above it
// that are missing; raises std::runtime_error if that fails.
void WriteBytesFile(const std::filesystem::path& path, std::span<const std::byte> bytes);
// What a program that writes one demo does once it has its arguments:
// builds the demo and writes it to `path` (as WriteBytesFile does), printing
// what failed on standard error. Returns the program's exit status: 0, or 1
// when building or writing failed.
int WriteDemoProgram(const std::filesystem::path& path, const std::function<std::vector<std::byte>()>& build);
// Bytes as a reader would get them from a file.
std::shared_ptr<std::byte[]> ToSharedBytes(std::span<const std::byte> bytes);
// A reader over a copy of the bytes (a command's data block, say).
BitIOReader MakeReader(std::span<const std::byte> bytes);
BitIOReader MakeReader(std::initializer_list<uint8_t> bytes);
std::vector<std::byte> ToBytes(std::string_view text);
std::vector<std::byte> ToBytes(std::initializer_list<uint8_t> bytes);
