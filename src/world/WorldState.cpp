#include "world/WorldState.h"

#include <bit>

namespace
{
	// The quiet NaN the world starts its frame times and view origin with.
	const float InitialNaN = std::bit_cast<float>(uint32_t(0xffc00000));
}

WorldState::WorldState()
	: m_HostFrameTime(InitialNaN), m_HostFrameTimeStdDev(InitialNaN), m_ViewOrigin{ InitialNaN, InitialNaN, InitialNaN }
{
}

WorldState::~WorldState() = default;

std::shared_ptr<WorldState> WorldState::Create()
{
	std::shared_ptr<WorldState> world(new WorldState());
	world->m_Events.Init(world);
	return world;
}

bool WorldState::SetSignonState(const SignonState& newState)
{
	if (m_SignonState && m_SignonState->m_State == newState.m_State && m_SignonState->m_Count == newState.m_Count)
		return false;

	SignonState value = newState;
	if (!m_Events.Query(&IWorldEventListener::OnSignonStateChanging, value))
		return false;

	m_SignonState = value;
	m_Events.Notify(&IWorldEventListener::OnSignonStateChanged);
	return true;
}

uint8_t WorldState::GetServerClassBits() const
{
	return static_cast<uint8_t>(std::bit_width(m_ServerClasses.size()));
}
