/*
 * Carries the voice codec settings, filling in a sample rate by codec name when none is sent, and
 * lets listeners adjust them before the world stores them.
 */
#include "net/NetVoiceInitMessage.h"

#include "world/WorldState.h"

#include <string_view>

namespace demomend
{
int32_t NetVoiceInitMessage::DefaultSampleRate(const std::string& codec)
{
	constexpr std::string_view celt = "vaudio_celt";
	// The match ignores ASCII case but needs the whole name: "VAUDIO_CELT" gives 22050,
	// "vaudio_celt2" gives 11025.
	if (codec.size() != celt.size())
		return 11025;
	for (size_t i = 0; i < celt.size(); ++i)
	{
		char c = codec[i];
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
		if (c != celt[i])
			return 11025;
	}
	return 22050;
}

template<typename Self, typename IO>
void NetVoiceInitMessage::Fields(Self& self, IO& io)
{
	io.String(nullptr, self.m_Codec);
	io.Bits(nullptr, self.m_Quality, 8);
	// Codec and quality must be read before this point, since they decide the rate.
	if (self.m_Quality == QualityWithRate)
		io.Bits(nullptr, self.m_SampleRate, 16);
	else if constexpr (IO::Reading)
		self.m_SampleRate = DefaultSampleRate(self.m_Codec);
}

DEMOMEND_NET_MESSAGE_FIELDS(NetVoiceInitMessage)

void NetVoiceInitMessage::ApplyWorldState(WorldState& world)
{
	// Listeners get this separate record, so their changes reach the world but not the message.
	VoiceInit record{ m_Codec, m_Quality, m_SampleRate };
	world.m_Events.Query(&IWorldEventListener::OnVoiceInitChanging, record);
	world.m_VoiceInit = std::move(record);
	world.m_Events.Notify(&IWorldEventListener::OnVoiceInitChanged);
}

std::ostream& NetVoiceInitMessage::Describe(std::ostream& os) const
{
	return os << "svc_VoiceInit: codec \"" << m_Codec << "\", qualitty " << static_cast<int>(m_Quality);
}
} // namespace demomend
