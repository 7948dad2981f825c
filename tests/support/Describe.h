#pragma once

#include "net/INetMessage.h"

#include <sstream>
#include <string>

using namespace demomend;

// The line the message's Describe prints.
inline std::string Describe(const INetMessage& message)
{
	std::ostringstream os;
	message.Describe(os);
	return os.str();
}
