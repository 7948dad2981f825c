#pragma once

#include "net/INetMessage.h"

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
};
} // namespace demomend
