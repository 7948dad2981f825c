#pragma once

#include "bitio/IStreamElement.h"

#include <cstddef>
#include <cstdint>

namespace demomend
{
// A player record as stored in the user data of a "userinfo" table entry: a
// fixed 132-byte layout of text fields, ids, flags and file checksums, each
// field at its natural alignment:
//
//   offset  size  field
//        0    32  name
//       32     4  user id
//       36    33  GUID, then 3 bytes of padding
//       72     4  friends id
//       76    32  friends name
//      108     1  fake player
//      109     1  relay (a spectator proxy)
//      110     1  a flag newer games set, then 1 byte of padding
//      112    16  four custom file checksums
//      128     1  files downloaded, then 3 bytes of padding
//
// Reading a record that is shorter than the layout gives the fields that fit
// whole; the others stay zero.
class UserInfo : public IStreamElement
{
public:
	static constexpr size_t NameLength = 32;
	static constexpr size_t GUIDLength = 33;
	static constexpr size_t CustomFileCount = 4;
	static constexpr size_t RecordBytes = 132;

	UserInfo* CreateNew() const override { return new UserInfo(); }
	// Reads the record from the reader's position; the fields that lie past
	// its end are zero.
	void ReadElement(BitIOReader& reader) override;
	// Writes all 132 bytes, the padding as zero bytes.
	void WriteElement(BitIOWriter& writer) const override;

	// Whether every field holds the same value.
	bool operator==(const UserInfo& other) const;

	char m_Name[NameLength] = {};
	uint32_t m_UserID = 0;
	char m_GUID[GUIDLength] = {};
	uint32_t m_FriendsID = 0;
	char m_FriendsName[NameLength] = {};
	uint8_t m_IsFakePlayer = 0;
	uint8_t m_IsHLTV = 0;
	uint8_t m_NewerFlag = 0;
	uint32_t m_CustomFiles[CustomFileCount] = {};
	uint8_t m_FilesDownloaded = 0;

	// The one list of the record's fields in their order, for reading and
	// writing.
	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
