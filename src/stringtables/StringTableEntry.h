#pragma once

#include "bitio/BitIOWriter.h"

#include <string>
#include <string_view>
#include <variant>

namespace demomend
{
// The user data of a string table entry: a view of a bit range. Entries decoded
// from a stream hold a reader into the stream's buffer (alternative 0); entries
// made by the program hold the writer that produced them (alternative 1).
// Users treat both the same: the bits from the view's start to its end.
using StringTableUserData = std::variant<BitIOReader, BitIOWriter>;

// A reader over the user data's bits, positioned at their start.
inline BitIOReader UserDataView(const StringTableUserData& data)
{
	BitIOReader view = std::visit([](const auto& v) { return BitIOReader(v); }, data);
	view.Seek(BitPosition(), demomend::Seek::Start);
	return view;
}

// The size of the user data from its start to its end.
inline BitPosition UserDataSize(const StringTableUserData& data)
{
	return std::visit([](const auto& v) { return v.Size(); }, data);
}

// One entry of a snapshot list: a string of its own and its user data.
struct StringTableEntry
{
	std::string m_String;
	StringTableUserData m_UserData;
};

// One written slot as a table holds it: its string is kept in the table's
// names and stays valid until the slot or the table is written again.
struct StringTableSlot
{
	std::string_view m_String;
	StringTableUserData m_UserData;
};
} // namespace demomend
