#pragma once

#include "net/INetMessage.h"
#include "net/MessageFieldIO.h"

#include <type_traits>

namespace demomend
{
// Common base of the concrete message classes: the fixed type, CreateNew and
// an apply that changes nothing. A class whose wire layout is one field list
// declares `template<class Self, class IO> static void Fields(Self&, IO&)`,
// defines it in its source and puts DEMOMEND_NET_MESSAGE_FIELDS(Class) after
// it to get ReadElement and WriteElement from that list.
template<typename Derived, NetMessageType Type>
class NetMessage : public INetMessage
{
public:
	// A class whose field list writes back exactly the bits it read, for
	// every input, says so with its own `WritesBackAsRead = true` (see
	// NetMessageFactory::WritesBackAsRead).
	static constexpr bool WritesBackAsRead = false;

	INetMessage* CreateNew() const override { return new Derived(); }
	void ApplyWorldState(WorldState&) override {}
	NetMessageType GetType() const final { return Type; }
	bool Reset() override
	{
		if constexpr (std::is_default_constructible_v<Derived> && std::is_move_assignable_v<Derived>)
		{
			static_cast<Derived&>(*this) = Derived();
			return true;
		}
		else
			return false;
	}
};

#define DEMOMEND_NET_MESSAGE_FIELDS(Class)                                                         \
	void Class::ReadElement(BitIOReader& reader)                                                   \
	{                                                                                              \
		MessageFieldReader io(reader);                                                             \
		Fields(*this, io);                                                                         \
	}                                                                                              \
	void Class::WriteElement(BitIOWriter& writer) const                                            \
	{                                                                                              \
		MessageFieldWriter io(writer);                                                             \
		Fields(*this, io);                                                                         \
	}
} // namespace demomend
