/*
 * Holds the three crosshair angles between decoding and encoding. WritesBackAsRead stays at the
 * base's false, so EncodeRecorded encodes this message again instead of copying its recorded bits.
 */
#pragma once

#include "net/NetMessage.h"

#include <array>

namespace demomend
{
// svc_CrosshairAngle: forces the crosshair angles.
class NetCrosshairAngleMessage final : public NetMessage<NetCrosshairAngleMessage, NetMessageType::SVC_CROSSHAIRANGLE>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	std::array<float, 3> m_Angles{};

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
