/*
 * Reads and writes three crosshair angles through one field list, which the macro turns into both
 * ReadElement and WriteElement. Describe prints them with one decimal and then puts the caller's
 * stream format back.
 */
#include "net/NetCrosshairAngleMessage.h"

#include "net/BitAngle.h"

#include <ios>

namespace demomend
{
template<typename Self, typename IO>
void NetCrosshairAngleMessage::Fields(Self& self, IO& io)
{
	for (auto& angle : self.m_Angles)
		io.template Coded<BitAngle>(nullptr, angle, 16);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetCrosshairAngleMessage)

std::ostream& NetCrosshairAngleMessage::Describe(std::ostream& os) const
{
	// The stream's own format is restored afterwards.
	const std::ios_base::fmtflags flags = os.flags();
	const std::streamsize precision = os.precision();
	os << std::fixed;
	// With std::fixed this counts digits after the point, so 12.34 prints as 12.3.
	os.precision(1);
	os << "svc_CrosshairAngle: (" << m_Angles[0] << ' ' << m_Angles[1] << ' ' << m_Angles[2] << ')';
	os.flags(flags);
	os.precision(precision);
	return os;
}
} // namespace demomend
