#pragma once

#include "net/INetMessage.h"
#include "net/NetMessageType.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace demomend
{
// Message objects kept for reuse, so that decoding packet after packet does
// not allocate a message for every message of the stream. A message is kept
// only when nothing else holds it, and it is reset to the state of a newly
// made one when it is kept: what it held is released then, and a message
// taken from the pool reads exactly like a new one.
//
// A copy starts empty: two pools never hand out the same object.
class NetMessagePool
{
public:
	// At most this many messages of one type are kept.
	static constexpr size_t MaxPerType = 64;

	NetMessagePool() = default;
	NetMessagePool(const NetMessagePool&) {}
	NetMessagePool& operator=(const NetMessagePool&) { return *this; }

	// Keeps the message when the pool is its only owner, it can be reset and
	// there is room; else just lets go of it. An empty pointer is ignored.
	void Recycle(std::shared_ptr<INetMessage>&& message);

	// A message of the type: a kept one when there is one, else a new one
	// from NetMessageFactory (which raises for types without a class).
	std::shared_ptr<INetMessage> Create(NetMessageType type);

private:
	static constexpr size_t TypeCount = 64; // the 6-bit type field

	std::array<std::vector<std::shared_ptr<INetMessage>>, TypeCount> m_Free;
};
} // namespace demomend
