#pragma once

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"
#include "demo/DemoPacketCommand.h"
#include "net/NetMessageList.h"
#include "world/GameEvent.h"
#include "world/GameEventDeclaration.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace demomend;

// Builds dem_packet and dem_signon commands from message objects, and the bit
// payloads that messages carry, for test demos. Everything is written by the
// library's own element writers.
class PacketBuilder
{
public:
	// A packet (dem_packet) or signon (dem_signon) command at a tick holding
	// the messages; an empty pointer in the list is a NET_NOOP.
	static std::shared_ptr<DemoPacketCommand> MakeCommand(DemoCommandType type, uint32_t tick, NetMessageList messages);

	// Appends a command as the command stream holds it: type byte, then body.
	static void WriteCommand(BitIOWriter& out, const IDemoCommand& command);

	// Appends a packet or signon command built from the messages.
	static void WritePacket(BitIOWriter& out, DemoCommandType type, uint32_t tick, NetMessageList messages);

	// The bytes of a message stream as a packet's block would hold them
	// (before padding), as a reader from its start.
	static BitIOWriter EncodeMessages(const NetMessageList& messages);

	// A payload over everything the writer holds, from its start.
	static BitIOReader Payload(const BitIOWriter& bits);

	// A payload made of fields given as (value, width in bits), in order.
	static BitIOReader Payload(std::initializer_list<std::pair<uint64_t, unsigned>> fields);

	// A game event payload: the 9-bit index of the declaration in the list,
	// then the value of every key of the declaration, in key order, coded as
	// the key type says. A key without a value is written as zero bits of its
	// type (an empty string for String).
	static BitIOReader GameEventPayload(unsigned index, const GameEventDeclaration& declaration,
		const std::map<std::string, GameEvent::Value>& values);
};
