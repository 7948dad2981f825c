#pragma once

#include "demo/TimestampedDemoCommand.h"

#include <string>

namespace demomend
{
// dem_consolecmd: a recorded console command line. The body is the tick, a
// 32-bit byte length and that many bytes holding the zero-terminated text;
// bytes of the block after the first zero are not kept, so the command is
// written back with the length of the text plus its terminator.
class DemoConsoleCommand : public TimestampedDemoCommand
{
public:
	IStreamElement* CreateNew() const override;
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	DemoCommandType GetType() const override { return DemoCommandType::dem_consolecmd; }

	std::string m_Command; // without its terminating zero
};
} // namespace demomend
