/*
 * Generates the name of each kind from the shared list and throws for any value outside it.
 */
#include "net/NetMessageType.h"

#include "bitio/MalformedDemo.h"
#include <stdexcept>

namespace demomend
{
const char* ToString(NetMessageType type)
{
	switch (type)
	{
// The variadic part absorbs the message class, so one macro serves both decoded and undecoded
// entries.
#define DEMOMEND_NET_MESSAGE_NAME(name, ...) \
	case NetMessageType::name: return "NetMessageType::" #name;
		DEMOMEND_NET_MESSAGE_KINDS(DEMOMEND_NET_MESSAGE_NAME, DEMOMEND_NET_MESSAGE_NAME)
#undef DEMOMEND_NET_MESSAGE_NAME
	}
	throw MalformedDemo("msg was not a valid NetMessageType");
}

std::ostream& operator<<(std::ostream& os, NetMessageType type)
{
	return os << ToString(type);
}
} // namespace demomend
