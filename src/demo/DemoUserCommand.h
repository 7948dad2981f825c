#pragma once

#include "bitio/BitIOReader.h"
#include "demo/TimestampedDemoCommand.h"

#include <cstdint>

namespace demomend
{
// dem_usercmd: one recorded user input block, kept as opaque bytes. The body
// is the tick, the outgoing sequence number, a 32-bit byte length and that
// many bytes; the block is a view into the file's buffer and is written back
// bit for bit.
class DemoUserCommand : public TimestampedDemoCommand
{
public:
	IStreamElement* CreateNew() const override;
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	DemoCommandType GetType() const override { return DemoCommandType::dem_usercmd; }

	uint32_t m_OutgoingSequence = 0;
	BitIOReader m_Data; // always whole bytes
};
} // namespace demomend
