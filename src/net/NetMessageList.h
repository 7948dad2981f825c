#pragma once

#include "net/INetMessage.h"

#include <memory>
#include <vector>

namespace demomend
{
// The messages of one packet in stream order; an empty pointer stands for a
// NET_NOOP (a type field of 0 with no body).
using NetMessageList = std::vector<std::shared_ptr<INetMessage>>;
} // namespace demomend
