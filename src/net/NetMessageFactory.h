#pragma once

#include "net/INetMessage.h"

#include <array>
#include <cstdint>
#include <memory>

namespace demomend
{
// Makes a new, default-constructed message object for a type value.
class NetMessageFactory
{
public:
	// The message of the type's class. A type without a class raises
	// NotImplementedException naming the type; a value that is no enumerator
	// raises std::invalid_argument "msg was not a valid NetMessageType".
	static std::shared_ptr<INetMessage> CreateNetMessage(NetMessageType type);

	// Whether a message of the kind always writes back exactly the bits it
	// was read from: its class says so with `WritesBackAsRead` (every field a
	// raw bit field, flag or payload, nothing normalised on the way). False
	// for kinds without a class.
	static bool WritesBackAsRead(NetMessageType type)
	{
		return s_WritesBackAsRead[static_cast<uint8_t>(type) & 63];
	}

private:
	static const std::array<bool, 64> s_WritesBackAsRead;
};
} // namespace demomend
