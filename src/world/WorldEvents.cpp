/*
 * Binds the registry to its world and drops listeners from it.
 */
#include "world/WorldEvents.h"

#include <algorithm>
#include <stdexcept>

namespace demomend
{
void WorldEvents::Init(const std::shared_ptr<WorldState>& world)
{
	// A world that has died, or none so far, leaves the weak reference expired and allows binding.
	if (!m_World.expired())
		throw std::logic_error(std::string("WorldEvents::Init") + " already called");
	m_World = world;
}

void WorldEvents::RemoveListener(IWorldEventListener* listener)
{
	const auto it = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
	if (it != m_Listeners.end())
		m_Listeners.erase(it);
	// Left in this list, a destroyed listener would still be called for messages.
	const auto message = std::find(m_MessageListeners.begin(), m_MessageListeners.end(), listener);
	if (message != m_MessageListeners.end())
		m_MessageListeners.erase(message);
}
} // namespace demomend
