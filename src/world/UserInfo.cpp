#include "world/UserInfo.h"

#include "bitio/BitIOWriter.h"

namespace demomend
{
void UserInfo::ReadElement(BitIOReader& reader)
{
	reader.ReadBytes(m_Name, sizeof(m_Name));
	reader.Read("m_UserID", m_UserID, 32);
	reader.ReadBytes(m_GUID, sizeof(m_GUID));
	reader.Read("m_FriendsID", m_FriendsID, 32);
	reader.ReadBytes(m_FriendsName, sizeof(m_FriendsName));
	reader.Read(m_IsFakePlayer, 8);
	reader.Read(m_IsHLTV, 8);
	for (uint32_t& crc : m_CustomFiles)
		reader.Read(crc, 32);
	reader.Read(m_FilesDownloaded, 32);
}

void UserInfo::WriteElement(BitIOWriter& writer) const
{
	writer.WriteBytes(m_Name, sizeof(m_Name));
	writer.Write(m_UserID);
	writer.WriteBytes(m_GUID, sizeof(m_GUID));
	writer.Write(m_FriendsID);
	writer.WriteBytes(m_FriendsName, sizeof(m_FriendsName));
	writer.Write(m_IsFakePlayer);
	writer.Write(m_IsHLTV);
	for (uint32_t crc : m_CustomFiles)
		writer.Write(crc);
	writer.Write(m_FilesDownloaded);
}
} // namespace demomend
