#pragma once

#include "bitio/IStreamElement.h"

#include <cstddef>
#include <cstdint>

namespace demomend
{
// A player record as stored in the user data of a "userinfo" table entry: a
// fixed 127-byte layout of text fields, ids, flags and file checksums.
class UserInfo : public IStreamElement
{
public:
	static constexpr size_t NameLength = 32;
	static constexpr size_t GUIDLength = 33;
	static constexpr size_t CustomFileCount = 4;

	UserInfo* CreateNew() const override { return new UserInfo(); }
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;

	char m_Name[NameLength] = {};
	uint32_t m_UserID = 0;
	char m_GUID[GUIDLength] = {};
	uint32_t m_FriendsID = 0;
	char m_FriendsName[NameLength] = {};
	uint8_t m_IsFakePlayer = 0;
	uint8_t m_IsHLTV = 0;
	uint32_t m_CustomFiles[CustomFileCount] = {};
	uint32_t m_FilesDownloaded = 0;
};
} // namespace demomend
