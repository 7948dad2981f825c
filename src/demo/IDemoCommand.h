#pragma once

#include "bitio/IGameStreamElement.h"
#include "demo/DemoCommandType.h"

namespace demomend
{
// A demo command: the body after its type byte.
class IDemoCommand : public IGameStreamElement
{
public:
	virtual DemoCommandType GetType() const = 0;
};
} // namespace demomend
