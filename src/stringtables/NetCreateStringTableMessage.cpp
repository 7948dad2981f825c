/*
 * Reads, writes and applies the message that introduces a string table. ReadElement keeps the data
 * field in m_Data, gets the plain entry block from it into m_EntryData, through Decompress if need
 * be, and decodes that block into m_Update. WriteElement starts from m_Update and compresses the
 * block anew, so m_Entries, m_Data and m_EntryData play no part in what is written.
 * ApplyWorldState hands m_Update to a table of the world, which it creates first when the name is
 * new.
 */
#include "stringtables/NetCreateStringTableMessage.h"

#include "bitio/MalformedDemo.h"
#include "bitio/ParseException.h"
#include "console/Console.h"
#include "net/BitPayload.h"
#include "bitio/BitAppender.h"
#include "stringtables/BitIOReaderSource.h"
#include "stringtables/CheckedByteArraySink.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <snappy.h>

#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

namespace demomend
{
namespace
{
	constexpr char Magic[4] = { 'S', 'N', 'A', 'P' };
}

// The field has to hold the capacity itself, not just the highest index: a full table of 1024
// entries needs 11 bits for its count, while 1023 fits in 10. Reading and writing both take the
// width from here and so stay in step.
uint8_t NetCreateStringTableMessage::EntryCountBits(uint32_t maxEntries)
{
	return maxEntries < 2 ? 1 : static_cast<uint8_t>(std::bit_width(maxEntries));
}

void NetCreateStringTableMessage::ReadElement(BitIOReader& reader)
{
	char first;
	reader.Read(first, 8);
	m_ColonPrefixed = first == ':';
	// The prefix is optional: a character that is no colon already belongs to the name and is
	// given back.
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
		// Clears what an earlier read into the same object may have left, so that an empty
		// optional means no fixed size.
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
	// Decoding advances a copy, so m_EntryData itself stays at the start of the block.
	BitIOReader block = m_EntryData;
	m_Update->ReadElement(block);
}

// The sizes are checked against each other before the buffer is allocated, and m_EntryData is
// replaced as the last step, so a failure leaves it as it was.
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
	// The check above keeps this unsigned subtraction from wrapping. A count of 104 leaves 100
	// bytes of snappy data, which may expand to at most 2200 bytes under MaxExpansion.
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
	// Reading the length consumed the start of the stream, which Uncompress needs to see again.
	payload.Seek(BitPosition(), demomend::Seek::Start);
	BitIOReaderSource source(payload); // a fresh window for the second pass
	CheckedByteArraySink sink(reinterpret_cast<char*>(buffer.get()), length);
	// A success from snappy is not enough: the buffer starts out uninitialised, so a shortfall
	// would leave indeterminate bytes at its end.
	if (!snappy::Uncompress(&source, &sink) || sink.Overflowed() || sink.GetWritten() != length)
		throw MalformedDemo("Failed to decompress snappy data");

	m_EntryData = BitIOReader(std::move(buffer), length);
}

namespace
{
	// The entry block coded and compressed, in buffers of the thread that
	// keep their room for the next block.
	struct CompressedBlock
	{
		BitAppender m_Block;
		std::vector<char> m_Compressed;
		size_t m_BlockBytes = 0;
		size_t m_CompressedBytes = 0;

		// Must run before FieldBits and WriteField, which rely on the sizes it leaves behind.
		// Without an update an empty block is compressed.
		void Make(const std::optional<StringTableUpdate>& update)
		{
			m_Block.Clear();
			if (update)
				update->WriteElement(m_Block);
			// The bits past the end of the last byte are zeros.
			m_BlockBytes = (m_Block.GetBitPosition() + 7) / 8;
			if (m_BlockBytes > std::numeric_limits<uint32_t>::max())
				throw MalformedDemo("String table block too large to compress");
			const size_t room = snappy::MaxCompressedLength(m_BlockBytes);
			// The vector only grows here, so its size says nothing about the current block;
			// m_CompressedBytes does.
			if (m_Compressed.size() < room)
				m_Compressed.resize(room);
			snappy::RawCompress(reinterpret_cast<const char*>(m_Block.Data()), m_BlockBytes, m_Compressed.data(),
				&m_CompressedBytes);
		}

		// The bits of the data field: both sizes, the magic and the bytes.
		uint64_t FieldBits() const { return 8 * (8 + sizeof(Magic) + uint64_t(m_CompressedBytes)); }

		// Must write exactly as many bits as FieldBits promises: for 100 compressed bytes, 8 * (8
		// + 4 + 100) = 896.
		template<typename Writer>
		void WriteField(Writer& writer) const
		{
			writer.WriteUBits(m_BlockBytes, 32);
			writer.WriteUBits(m_CompressedBytes + sizeof(Magic), 32); // the count includes the magic
			writer.WriteBytes(Magic, sizeof(Magic));
			writer.WriteBytes(m_Compressed.data(), m_CompressedBytes);
		}
	};

	// Each thread has one block, and the next Make on that thread overwrites it, so a caller has
	// to write the field out before then.
	CompressedBlock& ThreadCompressedBlock()
	{
		thread_local CompressedBlock block;
		return block;
	}
}

BitIOWriter NetCreateStringTableMessage::Compress() const
{
	CompressedBlock& block = ThreadCompressedBlock();
	block.Make(m_Update);
	BitIOWriter out;
	block.WriteField(out);
	return out;
}

void NetCreateStringTableMessage::WriteElement(BitIOWriter& writer) const
{
	if (m_ColonPrefixed)
		writer.WriteUBits(':', 8);
	writer.WriteString(m_TableName);
	writer.WriteUBits(m_MaxEntries, 16);
	writer.WriteUBits(m_Update ? m_Update->m_EntryList.size() : 0, EntryCountBits(m_MaxEntries));

	CompressedBlock& block = ThreadCompressedBlock();
	// The length stands ahead of the user data flags and the data itself, so the block must be
	// compressed before the length is known.
	block.Make(m_Update);
	const uint64_t dataBits = block.FieldBits();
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

	block.WriteField(writer);
}

void NetCreateStringTableMessage::ApplyWorldState(WorldState& world)
{
	// A name the world already holds sends the entries to the existing table and takes no new
	// slot.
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
	// Stored after the entries are applied, so that if applying them throws, the world's count and
	// slots are unchanged. The first table gets slot 0, and svc_UpdateStringTable names tables by
	// this number.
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
	// Widened to unsigned, since a uint8_t would be printed as a character.
	if (m_UserDataSizeBits)
		os << unsigned(*m_UserDataSizeBits);
	else
		os << "(null)";
	return os;
}
} // namespace demomend
