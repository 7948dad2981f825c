/*
 * Turns plain entry lists into string table messages and snapshots, either as message objects or
 * as bodies written field by field. Create and update messages both take their entry block from
 * Update, while snapshots use an entry layout of their own that carries no index. In the
 * hand-written bodies a length stands before the payload, so the payload first goes into its own
 * writer, is measured, and is then copied in through Contents. A writer stands at its end after
 * writing, so it is rewound before its bits are copied or handed out.
 */
#include "StringTableBuilder.h"

#include "world/UserInfo.h"

#include <cstring>

using namespace demomend;

namespace
{
	// An entry's m_Index is not written, so only its place in the list tells where it belongs.
	// Empty user data becomes a single 0 bit with no length after it.
	void WriteSnapshotEntries(BitIOWriter& w, const std::vector<StringTableBuilder::Entry>& entries)
	{
		w.WriteUBits(entries.size(), 16);
		for (const StringTableBuilder::Entry& e : entries)
		{
			w.WriteString(e.m_String);
			w.WriteUBits(!e.m_UserData.empty(), 1);
			if (!e.m_UserData.empty())
			{
				w.WriteUBits(e.m_UserData.size(), 16);
				w.WriteBytes(e.m_UserData.data(), e.m_UserData.size());
			}
		}
	}
}

StringTableUserData StringTableBuilder::UserData(const std::vector<uint8_t>& bytes, std::optional<uint64_t> bits)
{
	BitIOWriter w;
	// With a bit count the bytes pass through a second writer, so that the copy can stop inside a
	// byte: 12 bits of two bytes take the first byte and four bits of the second.
	if (bits)
	{
		BitIOWriter all;
		all.WriteBytes(bytes.data(), bytes.size());
		all.Seek(BitPosition(), demomend::Seek::Start);
		w.WriteFrom(all, FromBits(*bits));
	}
	else
		w.WriteBytes(bytes.data(), bytes.size());
	w.Seek(BitPosition(), demomend::Seek::Start);
	return w;
}

StringTableUpdate StringTableBuilder::Update(
	uint32_t maxEntries, const std::vector<Entry>& entries, std::optional<FixedSize> fixed)
{
	StringTableUpdate update(maxEntries, fixed.has_value(), fixed ? fixed->m_Bits : 0, fixed ? fixed->m_Bytes : 0,
		static_cast<uint32_t>(entries.size()));
	int32_t last = -1;
	for (const Entry& e : entries)
	{
		StringTableUpdate::Entry entry;
		// Since last starts at -1, entries with the indexes -1, 5 and -1 end up at 0, 5 and 6.
		entry.m_Index = e.m_Index >= 0 ? e.m_Index : last + 1;
		entry.m_String = update.StoreString(e.m_String);
		if (!e.m_UserData.empty())
		{
			// In a fixed-size table the bit count alone sets how much of each entry's data is
			// kept; m_Bytes plays no part in the cut.
			if (fixed)
				entry.m_UserData = UserData(e.m_UserData, fixed->m_Bits);
			else
				entry.m_UserData = UserData(e.m_UserData);
		}
		update.m_EntryList.push_back(std::move(entry));
		// Read back from the list because entry has been moved from by now.
		last = update.m_EntryList.back().m_Index;
	}
	return update;
}

std::shared_ptr<NetCreateStringTableMessage> StringTableBuilder::CreateMessage(
	const std::string& name, uint32_t maxEntries, const std::vector<Entry>& entries, std::optional<FixedSize> fixed)
{
	auto msg = std::make_shared<NetCreateStringTableMessage>();
	msg->m_TableName = name;
	msg->m_MaxEntries = maxEntries;
	msg->m_Entries = static_cast<uint32_t>(entries.size());
	if (fixed)
	{
		msg->m_UserDataSize = fixed->m_Bytes;
		msg->m_UserDataSizeBits = fixed->m_Bits;
	}
	msg->m_Update = Update(maxEntries, entries, fixed);
	return msg;
}

std::shared_ptr<NetUpdateStringTableMessage> StringTableBuilder::UpdateMessage(
	uint8_t tableId, uint32_t maxEntries, const std::vector<Entry>& entries, std::optional<FixedSize> fixed)
{
	auto msg = std::make_shared<NetUpdateStringTableMessage>();
	msg->m_TableId = tableId;
	msg->m_ChangedEntries = static_cast<uint32_t>(entries.size());
	msg->m_Update = Update(maxEntries, entries, fixed);
	return msg;
}

BitIOWriter StringTableBuilder::CreateMessageBody(const std::string& name, uint32_t maxEntries,
	const std::vector<Entry>& entries, bool compressed, std::optional<FixedSize> fixed)
{
	const auto msg = CreateMessage(name, maxEntries, entries, fixed);
	BitIOWriter data;
	if (compressed)
		data = msg->Compress();
	else
		msg->m_Update->WriteElement(data);
	return CreateMessageBody(name, maxEntries, static_cast<uint32_t>(entries.size()), data, compressed, fixed);
}

BitIOWriter StringTableBuilder::CreateMessageBody(const std::string& name, uint32_t maxEntries, uint32_t entryCount,
	const BitIOWriter& data, bool compressed, std::optional<FixedSize> fixed)
{
	BitIOWriter w;
	w.WriteString(name);
	w.WriteUBits(maxEntries, 16);
	// The width of this field depends on maxEntries, so that value has to come earlier in the
	// body.
	w.WriteUBits(entryCount, NetCreateStringTableMessage::EntryCountBits(maxEntries));
	const BitPosition size = data.Size();
	// The length counts bits, not bytes, because a block may end inside a byte.
	w.WriteVarInt32(static_cast<uint32_t>(size.ToBits()));
	w.WriteUBits(fixed.has_value(), 1);
	if (fixed)
	{
		w.WriteUBits(fixed->m_Bytes, 12);
		w.WriteUBits(fixed->m_Bits, 4);
	}
	w.WriteUBits(compressed, 1);
	BitIOReader bits = Contents(data);
	w.WriteFrom(bits, size);
	return w;
}

std::shared_ptr<DemoStringTablesCommand> StringTableBuilder::Snapshot(
	uint32_t tick, const std::map<std::string, std::vector<Entry>>& tables)
{
	auto cmd = std::make_shared<DemoStringTablesCommand>();
	cmd->m_Tick = tick;
	for (const auto& [name, entries] : tables)
	{
		std::vector<StringTableEntry>& list = cmd->m_Tables[name];
		for (const Entry& e : entries)
		{
			StringTableEntry entry;
			entry.m_String = e.m_String;
			if (!e.m_UserData.empty())
				entry.m_UserData = UserData(e.m_UserData);
			list.push_back(std::move(entry));
		}
	}
	return cmd;
}

BitIOWriter StringTableBuilder::SnapshotBody(uint32_t tick, const std::vector<RawTable>& tables, size_t spareBytes)
{
	BitIOWriter block;
	block.WriteUBits(tables.size(), 8);
	for (const RawTable& t : tables)
	{
		block.WriteString(t.m_Name);
		WriteSnapshotEntries(block, t.m_Entries);
		block.WriteUBits(t.m_ClientEntries.has_value(), 1);
		if (t.m_ClientEntries)
			WriteSnapshotEntries(block, *t.m_ClientEntries);
	}
	// The length written below is m_Bytes alone, which would leave out a partial last byte. A
	// block of 13 bits is padded to 2 bytes, and with 3 spare bytes the length becomes 5.
	block.PadToByte();
	for (size_t i = 0; i < spareBytes; ++i)
		block.WriteUBits(0, 8);

	BitIOWriter w;
	w.WriteUBits(tick, 32);
	const BitPosition size = block.Size();
	w.WriteUBits(size.m_Bytes, 32);
	BitIOReader bits = Contents(block);
	w.WriteFrom(bits, size);
	return w;
}

BitIOReader StringTableBuilder::Contents(const BitIOWriter& writer)
{
	BitIOReader r(writer);
	r.Seek(BitPosition(), demomend::Seek::Start);
	return r;
}

std::vector<uint8_t> StringTableBuilder::UserInfoRecord(
	const std::string& name, uint32_t userID, const std::string& guid, uint32_t friendsID)
{
	UserInfo user;
	// Copying at most one byte less than the field holds cuts longer names and leaves the last
	// byte as UserInfo set it.
	std::memcpy(user.m_Name, name.data(), std::min(name.size(), sizeof(user.m_Name) - 1));
	user.m_UserID = userID;
	std::memcpy(user.m_GUID, guid.data(), std::min(guid.size(), sizeof(user.m_GUID) - 1));
	user.m_FriendsID = friendsID;
	BitIOWriter w;
	user.WriteElement(w);
	const auto* p = reinterpret_cast<const uint8_t*>(w.GetSharedData()->m_Data);
	// The pointer leads into the writer's buffer, so the bytes are copied out before w goes away.
	return std::vector<uint8_t>(p, p + w.EndPosition().m_Bytes);
}
