#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace demomend
{
// The server description carried by svc_ServerInfo; the world keeps a copy of
// the last one.
struct ServerInfo
{
	uint16_t m_Protocol = 0;
	uint32_t m_ServerCount = 0;
	bool m_IsHLTV = false;
	bool m_IsDedicated = false;
	uint32_t m_ClientCRC = 0;
	uint16_t m_MaxClasses = 0;
	std::array<std::byte, 16> m_RawBlock{};
	uint8_t m_PlayerSlot = 0;
	uint8_t m_MaxClients = 0;
	float m_TickInterval = 0;
	uint8_t m_Platform = 0;
	std::string m_GameDirectory;
	std::string m_MapName;
	std::string m_SkyName;
	std::string m_Hostname;
	bool _unknown = false;
};
} // namespace demomend
