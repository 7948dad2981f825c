#pragma once

#include "bitio/BitIOWriter.h"
#include "net/NetMessage.h"
#include "stringtables/StringTableUpdate.h"

#include <cstdint>
#include <optional>
#include <string>

namespace demomend
{
// svc_CreateStringTable: announces a string table (name, capacity, user data
// sizing) with its first block of entries, optionally snappy-compressed.
// Written back, the block is always compressed.
class NetCreateStringTableMessage final
	: public NetMessage<NetCreateStringTableMessage, NetMessageType::SVC_CREATESTRINGTABLE>
{
public:
	// A decompressed block may be at most this many times larger than its
	// compressed bytes (snappy's densest element turns 3 bytes into 64).
	static constexpr uint64_t MaxExpansion = 22;

	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	// The compressed data field for m_Update: both sizes, the magic and the
	// snappy bytes.
	BitIOWriter Compress() const;

	// Bits of the entry count field for a table capacity: floor(log2) + 1.
	static uint8_t EntryCountBits(uint32_t maxEntries);

	std::string m_TableName;
	std::optional<StringTableUpdate> m_Update;
	uint32_t m_Entries = 0;
	uint32_t m_MaxEntries = 0;
	std::optional<uint32_t> m_UserDataSize;
	std::optional<uint8_t> m_UserDataSizeBits;
	bool m_ColonPrefixed = false;
	bool m_WasDataCompressed = false;
	BitIOReader m_Data = BitPayload::Empty();      // the data field as it stood in the stream
	BitIOReader m_EntryData = BitPayload::Empty(); // the uncompressed entry block

private:
	// Decompresses m_Data into a new buffer and points m_EntryData at it.
	void Decompress();
};
} // namespace demomend
