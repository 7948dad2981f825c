#include "stringtables/NetCreateStringTableMessage.h"

#include "bitio/MalformedDemo.h"
#include "bitio/ParseException.h"
#include "console/Console.h"
#include "net/BitPayload.h"
#include "stringtables/BitIOReaderSource.h"
#include "stringtables/CheckedByteArraySink.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <snappy.h>

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace demomend
{
namespace
{
	constexpr char Magic[4] = { 'S', 'N', 'A', 'P' };

	// Appends everything snappy produces to a bit writer as whole bytes.
	class BitIOWriterSink : public snappy::Sink
	{
	public:
		explicit BitIOWriterSink(BitIOWriter& writer) : m_Writer(writer) {}
		void Append(const char* bytes, size_t n) override { m_Writer.WriteBytes(bytes, n); }

	private:
		BitIOWriter& m_Writer;
	};
}

uint8_t NetCreateStringTableMessage::EntryCountBits(uint32_t maxEntries)
{
	return maxEntries < 2 ? 1 : static_cast<uint8_t>(std::bit_width(maxEntries));
}

void NetCreateStringTableMessage::ReadElement(BitIOReader& reader)
{
	char first;
	reader.Read(first, 8);
	m_ColonPrefixed = first == ':';
	if (!m_ColonPrefixed)
		reader.Seek(-8, demomend::Seek::Cur);

	m_TableName = reader.ReadString("m_TableName", BitIOReader::NoLimit);
	reader.Read("m_MaxEntries", m_MaxEntries, 16);
	reader.Read("m_Entries", m_Entries, EntryCountBits(m_MaxEntries));
	const uint32_t dataBits = reader.ReadVarInt32();

	const bool fixedSize = reader.ReadBool("userdatafixedsize");
	if (fixedSize)
	{
		m_UserDataSize = reader.Read<unsigned int>("m_UserDataSize", 12);
		m_UserDataSizeBits = reader.Read<unsigned char>("m_UserDataSizeBits", 4);
	}
	else
	{
		m_UserDataSize.reset();
		m_UserDataSizeBits.reset();
	}
	m_WasDataCompressed = reader.ReadBool("m_WasDataCompressed");

	m_Data = BitPayload::Take(reader, dataBits);

	if (m_WasDataCompressed)
		Decompress();
	else
		m_EntryData = m_Data;

	m_Update.emplace(m_MaxEntries, fixedSize, m_UserDataSizeBits.value_or(0), m_UserDataSize.value_or(0), m_Entries);
	BitIOReader block = m_EntryData;
	m_Update->ReadElement(block);
}

void NetCreateStringTableMessage::Decompress()
{
	BitIOReader data = m_Data;
	const uint32_t decompressedSize = data.Read<unsigned int>("m_DecompressedSize", 32);
	const uint32_t compressedNumBytes = data.Read<unsigned int>("compressedNumBytes", 32);

	std::byte magic[sizeof(Magic)];
	data.PeekBytes(magic, sizeof(magic));
	if (std::memcmp(magic, Magic, sizeof(Magic)) != 0)
		throw MalformedDemo("Unknown format for compressed stringtable");
	data.Seek(BitPosition(sizeof(Magic), 0), demomend::Seek::Cur);

	// The byte count includes the magic.
	if (compressedNumBytes < sizeof(Magic))
	{
		throw ParseException("Compressed stringtable byte count " + std::to_string(compressedNumBytes) +
			" does not cover its own magic");
	}
	const uint64_t payloadBytes = compressedNumBytes - sizeof(Magic);
	const BitPosition start = data.GetPosition();
	BitIOReader payload = data.SubReader(start, start + BitPosition(payloadBytes, 0));

	uint32_t length;
	{
		BitIOReaderSource source(payload);
		if (!snappy::GetUncompressedLength(&source, &length))
			throw MalformedDemo("Failed to snappy::GetUncompressedLength() on stringtable");
	}
	if (length != decompressedSize)
		throw MalformedDemo("Uncompressed length reported by snappy does not match that reported by game");
	// A length the compressed bytes cannot expand to is corrupt data; refuse
	// it before allocating.
	if (length > payloadBytes * MaxExpansion)
		throw MalformedDemo("Failed to decompress snappy data");

	std::shared_ptr<std::byte[]> buffer = std::make_shared_for_overwrite<std::byte[]>(length);
	payload.Seek(BitPosition(), demomend::Seek::Start);
	BitIOReaderSource source(payload); // a fresh window for the second pass
	CheckedByteArraySink sink(reinterpret_cast<char*>(buffer.get()), length);
	if (!snappy::Uncompress(&source, &sink) || sink.Overflowed() || sink.GetWritten() != length)
		throw MalformedDemo("Failed to decompress snappy data");

	m_EntryData = BitIOReader(std::move(buffer), length);
}

BitIOWriter NetCreateStringTableMessage::Compress() const
{
	BitIOWriter out;
	out.WriteUBits(0, 64); // room for the two sizes
	out.WriteBytes(Magic, sizeof(Magic));

	BitIOWriter block;
	if (m_Update)
		m_Update->WriteElement(block);
	block.PadToByte();
	block.Seek(BitPosition(), demomend::Seek::Start);
	const uint64_t blockBytes = block.Size().m_Bytes;
	if (blockBytes > std::numeric_limits<uint32_t>::max())
		throw MalformedDemo("String table block too large to compress");

	BitIOReaderSource source(block);
	BitIOWriterSink sink(out);
	const size_t compressed = snappy::Compress(&source, &sink);

	out.Seek(BitPosition(), demomend::Seek::Start);
	out.WriteUBits(blockBytes, 32);
	out.WriteUBits(compressed + sizeof(Magic), 32);
	return out;
}

void NetCreateStringTableMessage::WriteElement(BitIOWriter& writer) const
{
	if (m_ColonPrefixed)
		writer.WriteUBits(':', 8);
	writer.WriteString(m_TableName);
	writer.WriteUBits(m_MaxEntries, 16);
	writer.WriteUBits(m_Update ? m_Update->m_EntryList.size() : 0, EntryCountBits(m_MaxEntries));

	BitIOWriter data = Compress();
	const uint64_t dataBits = BitPayload::SizeInBits(data);
	if (dataBits > std::numeric_limits<uint32_t>::max())
		throw MalformedDemo("Compressed string table block too large for its length field");
	writer.WriteVarInt32(static_cast<uint32_t>(dataBits));

	writer.WriteUBits(m_UserDataSize.has_value(), 1);
	if (m_UserDataSize)
	{
		writer.WriteUBits(*m_UserDataSize, 12);
		writer.WriteUBits(m_UserDataSizeBits.value_or(0), 4);
	}
	writer.WriteUBits(1, 1); // the written block is always compressed

	BitPayload::WriteBits(writer, data);
}

void NetCreateStringTableMessage::ApplyWorldState(WorldState& world)
{
	if (std::shared_ptr<StringTable> table = StringTable::Find(world, m_TableName))
	{
		if (m_Update)
			m_Update->ApplyTo(*table);
		world.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnStringTableUpdated, table);
		return;
	}

	if (world.m_StringTableCount >= WorldState::MaxStringTables)
	{
		throw ParseException("svc_CreateStringTable for table \"" + m_TableName + "\" would be string table " +
			std::to_string(world.m_StringTableCount + 1) + ", but a world holds at most " +
			std::to_string(WorldState::MaxStringTables));
	}

	std::shared_ptr<StringTable> table = StringTable::Create(
		world.weak_from_this(), m_TableName, m_MaxEntries, m_UserDataSize, m_UserDataSizeBits);
	if (m_Update)
		m_Update->ApplyTo(*table);
	world.m_StringTables[world.m_StringTableCount++] = table;
	world.m_Events.NotifyWithoutWorld(&IWorldEventListener::OnStringTableCreated, table);
}

std::ostream& NetCreateStringTableMessage::Describe(std::ostream& os) const
{
	os << "svc_CreateStringTable: table " << cc::Visible{ m_TableName } << ", entries " << m_MaxEntries << ", bytes "
	   << BitPayload::SizeInBytes(m_Data) << " userdatasize ";
	if (m_UserDataSize)
		os << *m_UserDataSize;
	else
		os << "(null)";
	os << ", userdatabits ";
	if (m_UserDataSizeBits)
		os << unsigned(*m_UserDataSizeBits);
	else
		os << "(null)";
	return os;
}
} // namespace demomend
