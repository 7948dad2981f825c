#pragma once

#include "bitio/IGameStreamElement.h"
#include "net/NetMessageType.h"

#include <ostream>

namespace demomend
{
// A network message of a packet's message stream. ReadElement reads the body
// after the 6-bit type field; WriteElement writes the body after it.
class INetMessage : public IGameStreamElement
{
public:
	virtual NetMessageType GetType() const = 0;
	// One line of human description, without a line end.
	virtual std::ostream& Describe(std::ostream& os) const = 0;
	// Puts the message in the state of a newly made one of its class, so
	// that it can be read into again; false when the class cannot.
	virtual bool Reset() { return false; }
};
} // namespace demomend
