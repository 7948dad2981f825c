/*
 * Holds the view angles and whether they are relative. As WritesBackAsRead is not overridden, the
 * message is encoded again when a recorded stream is written back.
 */
#pragma once

#include "net/NetMessage.h"

#include <array>

namespace demomend
{
// svc_FixAngle: forces the view angles, absolute or relative.
class NetFixAngleMessage final : public NetMessage<NetFixAngleMessage, NetMessageType::SVC_FIXANGLE>
{
public:
	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	std::ostream& Describe(std::ostream& os) const override;

	bool m_Relative = false;
	std::array<float, 3> m_Angles{};

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
