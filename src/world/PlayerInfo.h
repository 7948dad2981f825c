#pragma once

#include "world/UserInfo.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace demomend
{
// One player of the game: the record of a filled entry of the "userinfo"
// string table and the entry's index. The player's entity is the one whose
// index is the entry's index plus one.
class PlayerInfo
{
public:
	PlayerInfo(uint32_t tableIndex, const UserInfo& record, uint64_t change)
		: m_TableIndex(tableIndex), m_Change(change), m_Record(record)
	{
	}

	// The index of the player's entry in the "userinfo" table.
	uint32_t TableIndex() const { return m_TableIndex; }
	// The index of the player's entity.
	uint32_t EntityIndex() const { return m_TableIndex + 1; }

	// The id game events name the player by.
	uint32_t UserID() const { return m_Record.m_UserID; }
	// The text fields, up to their first zero byte and never past their end.
	std::string_view Name() const { return Text(m_Record.m_Name); }
	std::string_view GUID() const { return Text(m_Record.m_GUID); }
	std::string_view FriendsName() const { return Text(m_Record.m_FriendsName); }
	uint32_t FriendsID() const { return m_Record.m_FriendsID; }
	bool IsFakePlayer() const { return m_Record.m_IsFakePlayer != 0; }
	// Whether the player is a relay: a spectator proxy that passes the game on.
	bool IsRelay() const { return m_Record.m_IsHLTV != 0; }
	// The flag after the relay flag, which newer games set.
	bool NewerFlag() const { return m_Record.m_NewerFlag != 0; }
	// The checksums of the player's custom files.
	std::span<const uint32_t, UserInfo::CustomFileCount> CustomFileChecksums() const { return m_Record.m_CustomFiles; }
	uint8_t FilesDownloaded() const { return m_Record.m_FilesDownloaded; }

	// The record as read.
	const UserInfo& Record() const { return m_Record; }

	// The number of the update of the player list that last changed this
	// player (Players::Changes()).
	uint64_t Change() const { return m_Change; }

private:
	template<size_t N>
	static std::string_view Text(const char (&field)[N])
	{
		size_t length = 0;
		while (length < N && field[length] != 0)
			++length;
		return { field, length };
	}

	uint32_t m_TableIndex;
	uint64_t m_Change;
	UserInfo m_Record;
};
} // namespace demomend
