/*
 * Reads a snapshot of string tables into lists by name, writes it back, and replaces the contents
 * of the world's tables with it. A table's main and client-side entries are appended to one list,
 * and only a list too long for one count is split again on writing. The body's length bounds what
 * reading may parse and is filled in last on writing. User data is kept as views of the block that
 * was read, and may end within a byte until it is written.
 */
#include "demo/DemoStringTablesCommand.h"

#include "bitio/MalformedDemo.h"
#include "bitio/BitIOWriter.h"
#include "bitio/Budget.h"
#include "bitio/ParseException.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace demomend
{
namespace
{
	// A zero-terminated string of at most maxChars characters.
	void WriteLimitedString(BitIOWriter& writer, std::string_view text, size_t maxChars)
	{
		// Longer text is cut without an error, unlike too many entries or too much user data,
		// which throw.
		writer.WriteString(text.substr(0, std::min(text.size(), maxChars)));
	}
}

// Appends to the list and never clears it, which is what lets a second call join the client-side
// entries to the main ones.
void DemoStringTablesCommand::ReadEntries(BitIOReader& reader, std::vector<StringTableEntry>& list)
{
	uint16_t count;
	reader.Read(count, 16);
	for (uint16_t i = 0; i < count; ++i)
	{
		// The list may be twice as large as its entries while it grows.
		DecodeBudgets::ChargeDecoded(2 * sizeof(StringTableEntry));
		StringTableEntry& entry = list.emplace_back();
		entry.m_String = reader.ReadString(4096);
		// A string short enough to live inside the string object costs nothing beyond the entry
		// charged above. Only a larger capacity, plus its terminator, is charged here.
		if (entry.m_String.capacity() > std::string().capacity())
			DecodeBudgets::ChargeDecoded(entry.m_String.capacity() + 1);
		unsigned char hasUserData;
		reader.Read(hasUserData, 1);
		if (hasUserData)
		{
			uint16_t bytes;
			reader.Read(bytes, 16);
			const BitPosition start = reader.GetPosition();
			// The data stays a view that can start at any bit, and the reader then steps over the
			// same number of bytes.
			entry.m_UserData = reader.SubReader(start, start + BitPosition(bytes, 0));
			reader.Seek(BitPosition(bytes, 0), demomend::Seek::Cur);
		}
	}
}

void DemoStringTablesCommand::WriteEntries(
	BitIOWriter& writer, const std::string& name, std::span<const StringTableEntry> entries)
{
	// The caller passes at most MaxEntries entries, so the count fits 16 bits.
	writer.WriteUBits(entries.size(), 16);
	for (const StringTableEntry& entry : entries)
	{
		WriteLimitedString(writer, entry.m_String, MaxStringChars);
		const BitPosition size = UserDataSize(entry.m_UserData);
		// Data of size zero is written as the 0 flag alone, without a length.
		if (size == BitPosition())
		{
			writer.WriteUBits(0, 1);
			continue;
		}
		// Rounded up, since the length field counts bytes: 20 bits of data give a length of 3 and
		// 4 zero bits after them.
		const uint64_t bytes = size.BytesCeil();
		if (bytes > MaxUserDataBytes)
		{
			throw MalformedDemo("dem_stringtables entry \"" + entry.m_String + "\" of table \"" + name + "\" has " +
				std::to_string(bytes) + " bytes of user data, more than a snapshot can hold");
		}
		writer.WriteUBits(1, 1);
		writer.WriteUBits(bytes, 16);
		BitIOReader view = UserDataView(entry.m_UserData);
		writer.WriteFrom(view, size);
		if (size.m_Bits)
			writer.WriteUBits(0, 8 - size.m_Bits);
	}
}

void DemoStringTablesCommand::ReadElement(BitIOReader& reader)
{
	TimestampedDemoCommand::ReadElement(reader);
	const uint32_t length = reader.Read<unsigned int>("DemoStringTablesCommand length", 32);
	const BitPosition start = reader.GetPosition();
	// Tables are parsed from a reader limited to the block, while the main reader moves past it at
	// once. Where the next command starts thus depends on the length alone, not on how much the
	// tables use.
	BitIOReader block = reader.SubReader(start, start + BitPosition(length, 0));
	reader.Seek(BitPosition(length, 0), demomend::Seek::Cur);

	m_Tables.clear();
	const unsigned tableCount = block.Read<unsigned char>("String table count", 8);
	for (unsigned t = 0; t < tableCount; ++t)
	{
		// Looking up the name creates an empty list or finds the one already there, so a table
		// without entries is kept too.
		std::vector<StringTableEntry>& list = m_Tables[block.ReadString(256)];
		ReadEntries(block, list);
		unsigned char hasClientEntries;
		block.Read(hasClientEntries, 1);
		if (hasClientEntries)
			ReadEntries(block, list);
	}
	// Anything after the last table is neither checked nor kept.

	if (g_PrintDemo)
	{
		cc::Out << cc::Reset << cc::Magenta << reader.GetPosition().ToBits() << ' ' << cc::Green << ' '
				<< "dem_stringtables" << ": length " << length << cc::ResetEndl;
	}
}

void DemoStringTablesCommand::WriteElement(BitIOWriter& writer) const
{
	TimestampedDemoCommand::WriteElement(writer);

	// The length is unknown until the tables are written, so its place is remembered and holds
	// zero for now.
	const BitPosition lengthAt = writer.GetPosition();
	writer.WriteUBits(0, 32);
	const BitPosition start = writer.GetPosition();

	writer.WriteUBits(m_Tables.size(), 8);
	for (const auto& [name, entries] : m_Tables)
	{
		// A list longer than one count field holds goes on in the table's
		// client-side list, which a reader joins to the main list again.
		if (entries.size() > 2 * MaxEntries)
		{
			throw MalformedDemo("dem_stringtables table \"" + name + "\" has " + std::to_string(entries.size()) +
				" entries, more than a snapshot can hold");
		}
		WriteLimitedString(writer, name, MaxNameChars);
		// 70000 entries become 65535 in the main list and 4465 in the client-side one. Exactly
		// 65535 need no second list.
		const size_t main = std::min(entries.size(), MaxEntries);
		const std::span<const StringTableEntry> all(entries);
		WriteEntries(writer, name, all.first(main));
		if (main == entries.size())
			writer.WriteUBits(0, 1);
		else
		{
			writer.WriteUBits(1, 1);
			WriteEntries(writer, name, all.subspan(main));
		}
	}
	writer.PadToByte();

	// The end is kept so that the writer can return to it after filling in the length. Without the
	// last seek, the next write would land on the tables.
	const BitPosition end = writer.GetPosition();
	writer.Seek(lengthAt, demomend::Seek::Set);
	writer.WriteUBits((end - start).BytesCeil(), 32);
	writer.Seek(end, demomend::Seek::Set);
}

void DemoStringTablesCommand::ApplyWorldState(WorldState& world)
{
	TimestampedDemoCommand::ApplyWorldState(world);

	for (const auto& [name, entries] : m_Tables)
	{
		const std::shared_ptr<StringTable> table = StringTable::Find(world, name);
		if (!table)
		{
			cc::Out << cc::Yellow << "Warning: dem_stringtables snapshot has table \"" << cc::Visible{ name }
					<< "\", which the demo never created; its entries are not applied" << cc::ResetEndl;
			continue;
		}
		// Blank entries at the end of the list (no name, no data) are what
		// the cleared table holds anyway. The static baseline repair appends
		// 100 of them to every snapshot, so a repaired demo may list more
		// entries than its table holds; only the others have to fit.
		size_t used = entries.size();
		// Stops at the last entry with a name or data; blank ones before it stay, because an
		// entry's position is its index in the table. Of 130 entries with 100 blank at the end, 30
		// are used.
		while (used > 0 && entries[used - 1].m_String.empty() &&
			UserDataSize(entries[used - 1].m_UserData) == BitPosition())
			--used;
		// Checked before the table is cleared, so a table that is too small keeps its entries.
		// Tables earlier in name order have already been replaced by then.
		if (used > table->m_MaxEntries)
		{
			throw ParseException("dem_stringtables snapshot lists " + std::to_string(entries.size()) +
				" entries for table \"" + name + "\", which holds only " + std::to_string(table->m_MaxEntries));
		}
		table->Clear();
		for (size_t i = 0; i < used; ++i)
			table->SetEntry(uint32_t(i), entries[i].m_String, entries[i].m_UserData);
	}
}
} // namespace demomend
