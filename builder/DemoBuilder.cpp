/*
 * Appends a header, commands and raw bits to one bit writer in the order of the calls, and hands
 * the result out as a vector, a shared buffer or a file. Header() without arguments leaves a
 * signon length of 0 and sets a flag; the first dem_synctick passed to Command() then goes back
 * and fills the length in. Bytes written through TypeByte or the Raw methods do not trigger that.
 * SharedBytes and WriteFile take their content from Bytes, which leaves the builder ready for
 * more.
 */
#include "DemoBuilder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>

using namespace demomend;

DemoHeader DemoBuilder::SampleHeader()
{
	DemoHeader header;
	header.SetStamp("SAMPLE");
	header.SetDemoProtocol(3);
	header.SetNetworkProtocol(7);
	header.SetServer("first text");
	header.SetClient("second text");
	header.SetMap("third text");
	header.SetGameFolder("fourth text");
	header.SetPlaybackTime(12.5f);
	header.SetPlaybackTicks(1000);
	header.SetPlaybackFrames(2000);
	header.SetSignonLength(3000);
	return header;
}

DemoBuilder& DemoBuilder::Header(const DemoHeader& header)
{
	header.WriteElement(m_Writer);
	return *this;
}

DemoBuilder& DemoBuilder::Header()
{
	// Must be read before the header moves the position. The later patch seeks to an offset
	// counted from the start of the buffer, so it fits only a header written there.
	const bool atStart = m_Writer.GetPosition() == BitPosition();
	DemoHeader header = SampleHeader();
	header.SetSignonLength(0); // until a dem_synctick is written
	Header(header);
	m_SignonLengthPending = atStart;
	return *this;
}

DemoBuilder& DemoBuilder::Command(const IDemoCommand& command)
{
	if (command.GetType() == DemoCommandType::dem_synctick && m_SignonLengthPending)
	{
		// The header's signon length: the bytes up to this type byte.
		m_SignonLengthPending = false;
		const BitPosition at = m_Writer.GetPosition();
		m_Writer.Seek(BitPosition(DemoHeader::SignonLengthOffset, 0), ::Seek::Start);
		// The position was taken before the type byte is written, so 500 bytes of commands after
		// the header give a length of 500.
		m_Writer.WriteUBits(at.m_Bytes - DemoHeader::Size, 32);
		// Goes back to the end; otherwise the type byte would land in the header, right behind the
		// patched field.
		m_Writer.Seek(at, ::Seek::Start);
	}
	m_Writer.Write(command.GetType(), 8);
	command.WriteElement(m_Writer);
	return *this;
}

DemoBuilder& DemoBuilder::TypeByte(uint8_t type)
{
	m_Writer.Write(type, 8);
	return *this;
}

DemoBuilder& DemoBuilder::Stop()
{
	m_Writer.Write(DemoCommandType::dem_stop, 8);
	return *this;
}

DemoBuilder& DemoBuilder::Raw(std::span<const std::byte> bytes)
{
	m_Writer.WriteBytes(bytes.data(), bytes.size());
	return *this;
}

DemoBuilder& DemoBuilder::Raw(std::initializer_list<uint8_t> bytes)
{
	m_Writer.WriteBytes(std::data(bytes), bytes.size());
	return *this;
}

DemoBuilder& DemoBuilder::RawBits(uint64_t value, unsigned bits)
{
	m_Writer.WriteUBits(value, bits);
	return *this;
}

std::vector<std::byte> DemoBuilder::Bytes() const
{
	// Pads a copy, so the builder's own position stays inside a partial byte and further RawBits
	// calls continue from there.
	BitIOWriter copy = m_Writer;
	copy.PadToByte();
	const BitPosition size = copy.Size();
	const std::byte* data = copy.GetSharedData()->m_Data;
	return std::vector<std::byte>(data, data + size.m_Bytes);
}

std::shared_ptr<std::byte[]> DemoBuilder::SharedBytes() const
{
	return ToSharedBytes(Bytes());
}

size_t DemoBuilder::Size() const
{
	// Rounds up as Bytes() does: 17 bits written count as 3 bytes.
	return m_Writer.Size().BytesCeil();
}

void DemoBuilder::WriteFile(const std::filesystem::path& path) const
{
	WriteBytesFile(path, Bytes());
}

void WriteBytesFile(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
	if (path.has_parent_path())
		std::filesystem::create_directories(path.parent_path());
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	// Closing flushes what is still buffered, so a late write error shows in the check below.
	file.close();
	if (!file)
		throw std::runtime_error("cannot write " + path.string());
}

int WriteDemoProgram(const std::filesystem::path& path, const std::function<std::vector<std::byte>()>& build)
{
	try
	{
		// The demo is built before the file is opened, so if building throws, an existing file is
		// left as it was.
		WriteBytesFile(path, build());
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}

std::shared_ptr<std::byte[]> ToSharedBytes(std::span<const std::byte> bytes)
{
	auto data = std::make_shared_for_overwrite<std::byte[]>(bytes.size());
	// An empty span may hold a null pointer, which memcpy must not be given even for a length of
	// 0.
	if (!bytes.empty())
		std::memcpy(data.get(), bytes.data(), bytes.size());
	return data;
}

BitIOReader MakeReader(std::span<const std::byte> bytes)
{
	return BitIOReader(ToSharedBytes(bytes), bytes.size());
}

BitIOReader MakeReader(std::initializer_list<uint8_t> bytes)
{
	return MakeReader(ToBytes(bytes));
}

std::vector<std::byte> ToBytes(std::string_view text)
{
	const auto* p = reinterpret_cast<const std::byte*>(text.data());
	return std::vector<std::byte>(p, p + text.size());
}

std::vector<std::byte> ToBytes(std::initializer_list<uint8_t> bytes)
{
	std::vector<std::byte> out;
	out.reserve(bytes.size());
	for (uint8_t b : bytes)
		out.push_back(static_cast<std::byte>(b));
	return out;
}
