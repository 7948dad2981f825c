/*
 * Puts one flag and three angles through a shared field list, so reading and writing keep the same
 * order.
 */
#include "net/NetFixAngleMessage.h"

#include "net/BitAngle.h"

namespace demomend
{
template<typename Self, typename IO>
void NetFixAngleMessage::Fields(Self& self, IO& io)
{
	// The flag comes before the angles on the wire; moving it would shift every field after it.
	io.Bool(nullptr, self.m_Relative);
	for (auto& angle : self.m_Angles)
		io.template Coded<BitAngle>(nullptr, angle, 16);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetFixAngleMessage)

std::ostream& NetFixAngleMessage::Describe(std::ostream& os) const
{
	return os << "svc_FixAngle: " << (m_Relative ? "relative " : "absolute ") << m_Angles[0] << ' ' << m_Angles[1]
			  << ' ' << m_Angles[2];
}
} // namespace demomend
