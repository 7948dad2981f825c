#include "stringtables/StringTableUpdate.h"

#include "bitio/MalformedDemo.h"
#include "bitio/Budget.h"
#include "bitio/ParseException.h"
#include "common/PrintFlags.h"
#include "console/Console.h"
#include "stringtables/PrefixHistory.h"
#include "stringtables/StringTable.h"
#include "world/WorldState.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace demomend
{
static_assert(PrefixHistory::Size == StringTableUpdate::HistorySize && PrefixHistory::MaxPrefix == StringTableUpdate::MaxPrefix);

namespace
{
	// The last things of a block a reference may name, oldest first.
	template<typename T>
	class Ring
	{
	public:
		size_t Count() const { return m_Count; }
		const T& At(size_t position) const { return m_Slots[(m_Oldest + position) % StringTableUpdate::HistorySize]; }

		void Push(const T& item)
		{
			if (m_Count == StringTableUpdate::HistorySize)
			{
				m_Slots[m_Oldest] = item;
				m_Oldest = (m_Oldest + 1) % StringTableUpdate::HistorySize;
			}
			else
				m_Slots[(m_Oldest + m_Count++) % StringTableUpdate::HistorySize] = item;
		}

	private:
		T m_Slots[StringTableUpdate::HistorySize] = {};
		size_t m_Oldest = 0;
		size_t m_Count = 0;
	};
	// The last strings of a block as the reader keeps them: positions in
	// the block's entry list (which may still grow while reading).
	using History = Ring<size_t>;

	// The user data bits of an entry, copied into a writer.
	void CopyUserData(BitIOWriter& writer, BitIOReader& view, const BitPosition& size)
	{
		writer.WriteFrom(view, size);
	}

	void CopyUserData(BitAppender& writer, BitIOReader& view, const BitPosition& size)
	{
		uint64_t bits = size.ToBits();
		for (; bits >= 64; bits -= 64)
			writer.WriteUBits(view.ReadUBits(64), 64);
		if (bits)
			writer.WriteUBits(view.ReadUBits(static_cast<uint8_t>(bits)), static_cast<unsigned>(bits));
	}

	// What a read entry is charged against the decoded memory budget, and
	// the strings charged on top of it: those longer than a string object
	// holds in place.
	constexpr uint64_t EntryChargeBytes = 112;
	constexpr size_t ShortStringChars = 15;
	// The characters of a string read straight into the block's names.
	constexpr size_t StringRoom = 256;

	[[noreturn]] void ThrowBogusIndex()
	{
		throw ParseException("Server sent bogus string index for stringtable");
	}
}

StringTableUpdate::StringTableUpdate(const StringTable& table, uint32_t numEntries)
	: m_EntryIndexBits(EntryIndexBits(table.m_MaxEntries)), m_MaxEntries(table.m_MaxEntries),
	  m_UserDataFixedSize(table.m_UserDataSize.has_value()), m_NumEntries(numEntries)
{
	if (m_UserDataFixedSize)
	{
		m_UserDataSizeBits = table.m_UserDataSizeBits.value();
		m_UserDataSize = table.m_UserDataSize.value();
	}
}

StringTableUpdate::StringTableUpdate(uint32_t maxEntries, bool userDataFixedSize, uint8_t userDataSizeBits,
	uint32_t userDataSize, uint32_t numEntries)
	: m_EntryIndexBits(EntryIndexBits(maxEntries)), m_MaxEntries(maxEntries), m_UserDataFixedSize(userDataFixedSize),
	  m_UserDataSizeBits(userDataSizeBits), m_UserDataSize(userDataSize), m_NumEntries(numEntries)
{
}

StringTableUpdate::StringTableUpdate(const StringTableUpdate& other)
{
	*this = other;
}

StringTableUpdate& StringTableUpdate::operator=(const StringTableUpdate& other)
{
	if (this == &other)
		return *this;
	m_EntryIndexBits = other.m_EntryIndexBits;
	m_MaxEntries = other.m_MaxEntries;
	m_UserDataFixedSize = other.m_UserDataFixedSize;
	m_UserDataSizeBits = other.m_UserDataSizeBits;
	m_UserDataSize = other.m_UserDataSize;
	m_NumEntries = other.m_NumEntries;
	NameArena strings;
	std::vector<Entry> entries = other.m_EntryList;
	for (Entry& e : entries)
		e.m_String = strings.Add(e.m_String);
	m_EntryList = std::move(entries);
	m_Strings = std::move(strings);
	return *this;
}

uint8_t StringTableUpdate::EntryIndexBits(uint32_t maxEntries)
{
	return maxEntries < 2 ? 0 : static_cast<uint8_t>(std::bit_width(maxEntries) - 1);
}

StringTableUpdate* StringTableUpdate::CreateNew() const
{
	return new StringTableUpdate(m_MaxEntries, m_UserDataFixedSize, m_UserDataSizeBits, m_UserDataSize, m_NumEntries);
}

void StringTableUpdate::ReadElement(BitIOReader& reader)
{
	reader.Seek(BitPosition(), demomend::Seek::Start);
	m_EntryList.clear();
	m_Strings.Clear();
	// Every entry takes at least three bits, so the data bounds the list
	// whatever the declared count says.
	const uint64_t reserved = std::min<uint64_t>(m_NumEntries, reader.RemainingBits() / 3);
	DecodeBudgets::ChargeDecoded(reserved * EntryChargeBytes);
	m_EntryList.reserve(static_cast<size_t>(reserved));

	History history;
	int64_t last = -1;
	for (uint32_t n = 0; n < m_NumEntries; ++n)
	{
		// The entry's parts, put into the list together once all are read.
		std::string_view string;
		// The fields before the string: the index, whether there is a
		// string, whether it starts with a remembered one and which.
		int64_t index;
		bool hasString, hasPrefix = false;
		unsigned position = 0, prefix = 0;
		if (reader.RemainingBits() >= 64)
		{
			// All of them (at most 44 bits) from one look.
			uint64_t w;
			reader.Peek(w, BitPosition(), 64);
			unsigned used = 1;
			if (w & 1)
				index = last + 1;
			else
			{
				index = int64_t((w >> 1) & ((uint64_t(1) << m_EntryIndexBits) - 1));
				used += m_EntryIndexBits;
			}
			if (index >= int64_t(m_MaxEntries))
			{
				reader.Read(w, static_cast<uint8_t>(used));
				ThrowBogusIndex();
			}
			hasString = (w >> used++) & 1;
			if (hasString)
			{
				hasPrefix = (w >> used++) & 1;
				if (hasPrefix)
				{
					position = unsigned(w >> used) & 31;
					prefix = unsigned(w >> (used + 5)) & 31;
					used += 10;
				}
			}
			reader.Read(w, static_cast<uint8_t>(used));
		}
		else
		{
			unsigned char bit;
			reader.Read(bit, 1);
			if (bit)
				index = last + 1;
			else
			{
				uint32_t explicitIndex;
				reader.Read(explicitIndex, m_EntryIndexBits);
				index = explicitIndex;
			}
			if (index >= int64_t(m_MaxEntries))
				ThrowBogusIndex();
			reader.Read(bit, 1);
			hasString = bit;
			if (hasString)
			{
				reader.Read(bit, 1);
				hasPrefix = bit;
				if (hasPrefix)
				{
					reader.Read(position, 5);
					reader.Read(prefix, 5);
				}
			}
		}

		if (hasString)
		{
			std::string_view start;
			if (hasPrefix)
			{
				if (position >= history.Count())
				{
					throw ParseException("String table entry refers to history position " +
						std::to_string(position) + ", but only " + std::to_string(history.Count()) +
						" strings are remembered");
				}
				const std::string_view remembered = m_EntryList[history.At(position)].m_String;
				start = remembered.substr(0, std::min<size_t>(prefix, remembered.size()));
			}
			// Put together in the block's names where the string ends
			// within a room of characters, else in the scratch string.
			char* at = m_Strings.Reserve(start.size() + StringRoom + 8);
			if (!start.empty()) // an empty view may hold no pointer
				std::memcpy(at, start.data(), start.size());
			const size_t suffix = reader.TryReadStringInto(at + start.size(), StringRoom);
			if (suffix != BitIOReader::NoString)
				string = m_Strings.Commit(start.size() + suffix);
			else
			{
				m_Scratch.assign(start);
				reader.ReadStringAppend(m_Scratch, BitIOReader::NoLimit);
				string = m_Strings.Add(m_Scratch);
			}
		}

		const auto charge = [&] {
			if (string.size() > ShortStringChars)
				DecodeBudgets::ChargeDecoded(string.size() + 1);
		};
		unsigned char bit;
		reader.Read(bit, 1);
		if (bit)
		{
			uint64_t bits;
			if (m_UserDataFixedSize)
				bits = m_UserDataSizeBits;
			else
			{
				uint32_t bytes;
				reader.Read(bytes, 14);
				bits = uint64_t(bytes) * 8;
			}
			const BitPosition start = reader.GetPosition();
			BitIOReader data = reader.SubReader(start, start + FromBits(bits));
			reader.Seek(FromBits(bits), demomend::Seek::Cur);
			charge();
			m_EntryList.push_back(Entry{ static_cast<int32_t>(index), string, std::move(data) });
		}
		else
		{
			charge();
			m_EntryList.push_back(Entry{ static_cast<int32_t>(index), string, {} });
		}

		if (g_PrintStringTables)
			PrintEntry(m_EntryList.back());

		history.Push(m_EntryList.size() - 1);
		last = index;
	}
}

void StringTableUpdate::PrintEntry(const Entry& entry) const
{
	cc::Out << cc::Yellow << cc::Bold << "\tentry " << entry.m_Index << ": \"" << cc::Visible{ entry.m_String } << "\"";
	const BitPosition size = UserDataSize(entry.m_UserData);
	if (size != BitPosition())
		cc::Out << " (userData: " << size.m_Bytes << ":" << unsigned(size.m_Bits) << ")";
	cc::Out << cc::ResetEndl;
}

void StringTableUpdate::WriteElement(BitIOWriter& writer) const
{
	WriteEntries(writer);
}

void StringTableUpdate::WriteElement(BitAppender& writer) const
{
	WriteEntries(writer);
}

template<typename Writer>
void StringTableUpdate::WriteEntries(Writer& writer) const
{
	PrefixHistory remembered;
	int64_t last = -1;
	for (size_t n = 0; n < m_EntryList.size(); ++n)
	{
		const Entry& entry = m_EntryList[n];

		// The remembered string with the longest common prefix (the oldest
		// among equals).
		const std::string_view text = entry.m_String;
		const PrefixHistory::Choice choice = remembered.FindAndPush(text);

		// The fields before the string's characters in one write: the index
		// (1 for the next one, else 0 and the index), 1 for a string (always
		// written, also when empty), and whether it starts with a remembered
		// one, which and how much of it.
		uint64_t fields;
		unsigned bits;
		if (entry.m_Index == last + 1)
		{
			fields = 1;
			bits = 1;
		}
		else
		{
			const uint64_t mask = (uint64_t(1) << m_EntryIndexBits) - 1;
			fields = (uint64_t(static_cast<uint32_t>(entry.m_Index)) & mask) << 1;
			bits = 1 + m_EntryIndexBits;
		}
		fields |= uint64_t(1) << bits++;
		if (choice.m_Prefix == 0)
			++bits;
		else
		{
			fields |= uint64_t(1) << bits++;
			fields |= uint64_t(choice.m_Position & 31) << bits;
			fields |= uint64_t(choice.m_Prefix & 31) << (bits + 5);
			bits += 10;
		}
		writer.WriteUBits(fields, bits);
		writer.WriteString(text.substr(choice.m_Prefix));

		const BitPosition size = UserDataSize(entry.m_UserData);
		if (size == BitPosition())
			writer.WriteUBits(0, 1);
		else
		{
			writer.WriteUBits(1, 1);
			BitIOReader view = UserDataView(entry.m_UserData);
			if (m_UserDataFixedSize)
				CopyUserData(writer, view, FromBits(m_UserDataSizeBits));
			else
			{
				const uint64_t bytes = size.BytesCeil();
				if (bytes > MaxVariableUserDataBytes)
				{
					throw MalformedDemo("String table entry user data of " + std::to_string(bytes) +
						" bytes does not fit the 14-bit size field");
				}
				writer.WriteUBits(bytes, 14);
				CopyUserData(writer, view, size);
				// The size field counts whole bytes: fill the last one, so that
				// the next entry starts where a reader expects it.
				if (size.m_Bits)
					writer.WriteUBits(0, 8 - size.m_Bits);
			}
		}

		last = entry.m_Index;
	}
}

void StringTableUpdate::ApplyTo(StringTable& table) const
{
	table.ReserveEntries(m_EntryList.size());
	for (const Entry& entry : m_EntryList)
	{
		// The block was checked against its own capacity, which need not be
		// the table's (a second creation of a table keeps the first one's).
		if (entry.m_Index < 0 || uint64_t(entry.m_Index) >= table.m_MaxEntries)
			ThrowBogusIndex();
		table.SetEntry(uint32_t(entry.m_Index), entry.m_String, entry.m_UserData);
	}

	if (m_EntryList.empty())
		return;
	const std::shared_ptr<WorldState> world = table.m_World.lock();
	if (!world)
		throw std::bad_weak_ptr();
	for (const StringTable::UpdateCallback& callback : table.m_UpdateCallbacks)
		callback(world);
}
} // namespace demomend
