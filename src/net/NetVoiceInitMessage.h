#pragma once

#include "net/NetMessage.h"

#include <cstdint>
#include <string>

namespace demomend
{
// svc_VoiceInit: the voice codec, its quality and sample rate.
class NetVoiceInitMessage final : public NetMessage<NetVoiceInitMessage, NetMessageType::SVC_VOICEINIT>
{
public:
	// The quality value after which the sample rate is on the wire.
	static constexpr uint8_t QualityWithRate = 255;

	void ReadElement(BitIOReader& reader) override;
	void WriteElement(BitIOWriter& writer) const override;
	// Stores the voice settings after asking OnVoiceInitChanging, then tells
	// OnVoiceInitChanged.
	void ApplyWorldState(WorldState& world) override;
	std::ostream& Describe(std::ostream& os) const override;

	// The rate a codec implies when none is sent.
	static int32_t DefaultSampleRate(const std::string& codec);

	std::string m_Codec;
	uint8_t m_Quality = 0;
	int32_t m_SampleRate = 0;

	template<typename Self, typename IO>
	static void Fields(Self& self, IO& io);
};
} // namespace demomend
