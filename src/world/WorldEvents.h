#pragma once

#include "world/IWorldEventListener.h"

#include <memory>
#include <utility>
#include <vector>

namespace demomend
{
// The world's event registry: listeners in the order they were appended.
class WorldEvents
{
public:
	// Binds the registry to its world; raises std::logic_error
	// "WorldEvents::Init already called" if it is bound to a living world.
	void Init(const std::shared_ptr<WorldState>& world);

	// Calls the notification on every listener, in order.
	template<typename... Params, typename... Args>
	void Notify(void (IWorldEventListener::*event)(const std::shared_ptr<WorldState>&, Params...), Args&&... args) const
	{
		// Most passes have no listener: then the world is not even locked.
		if (m_Listeners.empty())
			return;
		const std::shared_ptr<WorldState> world = m_World.lock();
		for (size_t i = 0; i < m_Listeners.size(); ++i)
			(m_Listeners[i]->*event)(world, args...);
	}

	// Asks the listeners in order, stopping after the first that answers
	// false; true when every listener answered true (or there is none).
	template<typename... Params, typename... Args>
	bool Query(bool (IWorldEventListener::*event)(const std::shared_ptr<WorldState>&, Params...), Args&&... args) const
	{
		if (m_Listeners.empty())
			return true;
		const std::shared_ptr<WorldState> world = m_World.lock();
		for (size_t i = 0; i < m_Listeners.size(); ++i)
		{
			if (!(m_Listeners[i]->*event)(world, args...))
				return false;
		}
		return true;
	}

	// Calls an event without a world argument on every listener.
	template<typename... Params, typename... Args>
	void NotifyWithoutWorld(void (IWorldEventListener::*event)(Params...), Args&&... args) const
	{
		for (size_t i = 0; i < m_Listeners.size(); ++i)
			(m_Listeners[i]->*event)(args...);
	}

	// Whether any listener takes the per-message events (and with them the
	// messages themselves, which it could change).
	bool HasMessageListeners() const { return !m_MessageListeners.empty(); }

	// Asks the listeners that want messages whether `message` is to be
	// applied, and tells them it was: the per-message events, which pass
	// over the listeners that answered WantsMessages() with false.
	bool QueryMessage(const std::shared_ptr<INetMessage>& message) const
	{
		if (m_MessageListeners.empty())
			return true;
		const std::shared_ptr<WorldState> world = m_World.lock();
		for (IWorldEventListener* listener : m_MessageListeners)
		{
			if (!listener->OnNetMessageApplying(world, message))
				return false;
		}
		return true;
	}
	void NotifyMessageApplied(const std::shared_ptr<INetMessage>& message) const
	{
		if (m_MessageListeners.empty())
			return;
		const std::shared_ptr<WorldState> world = m_World.lock();
		for (IWorldEventListener* listener : m_MessageListeners)
			listener->OnNetMessageApplied(world, message);
	}

	void AddListener(IWorldEventListener* listener)
	{
		m_Listeners.push_back(listener);
		if (listener->WantsMessages())
			m_MessageListeners.push_back(listener);
	}
	// Erases the first occurrence of the listener.
	void RemoveListener(IWorldEventListener* listener);

	std::weak_ptr<WorldState> m_World;
	std::vector<IWorldEventListener*> m_Listeners;
	// Those of m_Listeners that want the per-message events, in order.
	std::vector<IWorldEventListener*> m_MessageListeners;
};
} // namespace demomend
