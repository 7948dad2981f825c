/*
 * Keeps reset messages in one free list per type and hands them out again, falling back to the
 * factory when a list is empty.
 */
#include "net/NetMessagePool.h"

#include "net/NetMessageFactory.h"

namespace demomend
{
void NetMessagePool::Recycle(std::shared_ptr<INetMessage>&& message)
{
	// Moved, not copied: a copy would raise the count and fail the sole-owner test below.
	std::shared_ptr<INetMessage> held = std::move(message);
	if (!held || held.use_count() != 1)
		return;
	const size_t type = static_cast<size_t>(held->GetType());
	if (type >= TypeCount || m_Free[type].size() >= MaxPerType)
		return;
	if (held->Reset())
		m_Free[type].push_back(std::move(held));
}

std::shared_ptr<INetMessage> NetMessagePool::Create(NetMessageType type)
{
	const size_t index = static_cast<size_t>(type);
	if (index < TypeCount && !m_Free[index].empty())
	{
		std::shared_ptr<INetMessage> message = std::move(m_Free[index].back());
		m_Free[index].pop_back();
		return message;
	}
	return NetMessageFactory::CreateNetMessage(type);
}
} // namespace demomend
