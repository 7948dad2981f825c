#pragma once

#include "bitio/BitIOWriter.h"
#include "demo/DemoStringTablesCommand.h"
#include "stringtables/NetCreateStringTableMessage.h"
#include "stringtables/NetUpdateStringTableMessage.h"
#include "stringtables/StringTableUpdate.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace demomend;

// Builds string table elements for test demos: entry blocks, create and update
// messages (compressed or not) and dem_stringtables snapshots, all written with
// the library's own element writers.
class StringTableBuilder
{
public:
	// Fixed user data sizing of a table: bytes and bits.
	struct FixedSize
	{
		uint32_t m_Bytes = 0;
		uint8_t m_Bits = 0;
	};

	// One entry of a snapshot list or an entry block.
	struct Entry
	{
		Entry(std::string string = {}, std::vector<uint8_t> userData = {}, int32_t index = -1)
			: m_String(std::move(string)), m_UserData(std::move(userData)), m_Index(index)
		{
		}

		std::string m_String;
		std::vector<uint8_t> m_UserData; // whole bytes
		int32_t m_Index = -1;            // block entries: -1 means "previous + 1"
	};

	// User data holding the given bytes, or only their first `bits` bits.
	static StringTableUserData UserData(const std::vector<uint8_t>& bytes, std::optional<uint64_t> bits = {});

	// A block for a table of the given capacity and sizing.
	static StringTableUpdate Update(
		uint32_t maxEntries, const std::vector<Entry>& entries, std::optional<FixedSize> fixed = {});

	// A create message object; its WriteElement writes the compressed layout.
	static std::shared_ptr<NetCreateStringTableMessage> CreateMessage(const std::string& name, uint32_t maxEntries,
		const std::vector<Entry>& entries, std::optional<FixedSize> fixed = {});
	// An update message that carries its decoded block.
	static std::shared_ptr<NetUpdateStringTableMessage> UpdateMessage(uint8_t tableId, uint32_t maxEntries,
		const std::vector<Entry>& entries, std::optional<FixedSize> fixed = {});

	// The body of a create message (after its type field) in either layout.
	// The uncompressed layout carries the block as written by the entry writer.
	static BitIOWriter CreateMessageBody(const std::string& name, uint32_t maxEntries,
		const std::vector<Entry>& entries, bool compressed, std::optional<FixedSize> fixed = {});
	// The body of a create message around an arbitrary data field.
	static BitIOWriter CreateMessageBody(const std::string& name, uint32_t maxEntries, uint32_t entryCount,
		const BitIOWriter& data, bool compressed, std::optional<FixedSize> fixed = {});

	// A snapshot command holding the given tables.
	static std::shared_ptr<DemoStringTablesCommand> Snapshot(
		uint32_t tick, const std::map<std::string, std::vector<Entry>>& tables);

	// A snapshot table as it stands in the stream, including client-side
	// entries (which the library's writer never produces).
	struct RawTable
	{
		std::string m_Name;
		std::vector<Entry> m_Entries;
		std::optional<std::vector<Entry>> m_ClientEntries;
	};
	// The body of a dem_stringtables command (after its type byte) with the
	// tables in the given order and `spareBytes` zero bytes after them.
	static BitIOWriter SnapshotBody(uint32_t tick, const std::vector<RawTable>& tables, size_t spareBytes = 0);

	// A player record as the user data of a "userinfo" entry holds it.
	static std::vector<uint8_t> UserInfoRecord(
		const std::string& name, uint32_t userID, const std::string& guid, uint32_t friendsID = 0);

	// Bits of a writer from its start to its end, as a reader.
	static BitIOReader Contents(const BitIOWriter& writer);
};
