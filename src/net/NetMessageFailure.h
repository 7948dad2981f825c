#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace demomend
{
// Which message of a packet's message stream raised the exception in flight.
// The coder and the packet commands fill it in only while such an exception
// passes them, so the normal path pays nothing; the per-file pass clears it
// before each command and reads it to say where a demo is broken. One per
// thread, as each thread runs its own pass.
struct NetMessageFailure
{
	enum class Stage : uint8_t
	{
		Decoding,
		Applying,
		Encoding,
	};

	bool m_Set = false;
	Stage m_Stage = Stage::Decoding;
	// The 6-bit kind as it was read: it need not name a known kind.
	uint8_t m_Type = 0;
	// Index of the message in its packet, NET_NOOPs counted.
	size_t m_Index = 0;
	// Where the message's kind field begins, in bits from the start of the
	// packet's message data; known while decoding only.
	uint64_t m_BitInPacket = 0;

	// This thread's record.
	static NetMessageFailure& Current();

	// Fills in the record; called from the handlers that let the exception go on.
	static void Record(Stage stage, uint8_t type, size_t index, uint64_t bitInPacket = 0);

	// "message 2 (SVC_PACKETENTITIES) at bit 96 of the packet data", as the
	// context line of a failure shows it.
	std::string Describe() const;
};
} // namespace demomend
