#pragma once

#include "demo/DemoPacketCommand.h"

namespace demomend
{
// dem_signon: a packet recorded while the client signed on; it differs from
// dem_packet only in its type.
class DemoSignonCommand final : public DemoPacketCommand
{
public:
	DemoSignonCommand* CreateNew() const override { return new DemoSignonCommand(); }
	DemoCommandType GetType() const override { return DemoCommandType::dem_signon; }
};
} // namespace demomend
