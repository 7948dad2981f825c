#pragma once

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"
#include "net/BitPayload.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace demomend
{
// One field list per message for both directions. A message defines
//
//     template<class Self, class IO> static void Fields(Self& self, IO& io);
//
// and calls it with a MessageFieldReader from ReadElement and with a const
// Self and a MessageFieldWriter from WriteElement, so that reading and writing
// follow the same list and cannot drift apart. A field name of nullptr is a
// plain read; any other name is a named (traced) read. Fields whose coding
// differs between the directions test IO::Reading.

class MessageFieldReader
{
public:
	static constexpr bool Reading = true;

	explicit MessageFieldReader(BitIOReader& reader) : m_Reader(reader) {}

	template<typename T>
	void Bits(const char* name, T& value, uint8_t bits)
	{
		m_Reader.Read(name, value, bits);
	}

	void Bool(const char* name, bool& value) { value = m_Reader.ReadBool(name); }

	void String(const char* name, std::string& value, size_t maxChars = BitIOReader::NoLimit)
	{
		value = m_Reader.ReadString(name, maxChars);
	}

	// A member derived from the raw wire value: Codec::Decode on reading,
	// Codec::Encode on writing. The trace shows the raw value.
	template<typename Codec, typename T>
	void Coded(const char* name, T& value, uint8_t bits)
	{
		typename Codec::Wire raw;
		m_Reader.Read(name, raw, bits);
		value = Codec::Decode(raw);
	}

	void Coord(float& value) { value = m_Reader.ReadBitCoord(); }

	// Raw bytes at the current bit position, without alignment.
	template<size_t N>
	void Bytes(std::array<std::byte, N>& value)
	{
		m_Reader.PeekBytes(value.data(), N);
		m_Reader.Seek(BitPosition(N, 0), Seek::Cur);
	}

	// A fixed-size text buffer: N raw bytes, kept whole (bytes after a zero
	// included).
	template<size_t N>
	void Chars(std::array<char, N>& value)
	{
		m_Reader.ReadBytes(value.data(), N);
	}

	// A bit payload preceded by its length in `lengthBits` bits.
	void Payload(BitIOReader& payload, uint8_t lengthBits) { payload = BitPayload::Read(m_Reader, lengthBits); }

	BitIOReader& Stream() { return m_Reader; }

private:
	BitIOReader& m_Reader;
};

class MessageFieldWriter
{
public:
	static constexpr bool Reading = false;

	explicit MessageFieldWriter(BitIOWriter& writer) : m_Writer(writer) {}

	template<typename T>
	void Bits(const char*, const T& value, uint8_t bits)
	{
		m_Writer.Write(value, bits);
	}

	void Bool(const char*, bool value) { m_Writer.WriteUBits(value ? 1 : 0, 1); }

	// A string read with a character limit ends without a terminator when it
	// reached the limit; it is written back the same way so that the field
	// keeps its length.
	void String(const char*, const std::string& value, size_t maxChars = BitIOReader::NoLimit);

	template<typename Codec, typename T>
	void Coded(const char*, const T& value, uint8_t bits)
	{
		m_Writer.WriteUBits(Codec::Encode(value), bits);
	}

	void Coord(float value) { m_Writer.WriteBitCoord(value); }

	template<size_t N>
	void Bytes(const std::array<std::byte, N>& value)
	{
		m_Writer.WriteBytes(value.data(), N);
	}

	template<size_t N>
	void Chars(const std::array<char, N>& value)
	{
		m_Writer.WriteBytes(value.data(), N);
	}

	void Payload(const BitIOReader& payload, uint8_t lengthBits) { BitPayload::Write(m_Writer, payload, lengthBits); }

	BitIOWriter& Stream() { return m_Writer; }

private:
	BitIOWriter& m_Writer;
};

// The most characters a ReadString with this limit returns.
size_t MaxStringChars(size_t maxChars);
} // namespace demomend
