/*
 * Turns message objects into demo commands, and field values into the bit payloads that messages
 * carry. A command is built as an object first and then written with its type byte in front.
 * Payloads are collected in a local writer and handed back as a reader rewound to the first bit.
 */
#include "PacketBuilder.h"

#include "demo/DemoSignonCommand.h"
#include "net/NetMessageCoder.h"

#include <stdexcept>
#include <variant>

using namespace demomend;

std::shared_ptr<DemoPacketCommand> PacketBuilder::MakeCommand(DemoCommandType type, uint32_t tick,
	NetMessageList messages)
{
	std::shared_ptr<DemoPacketCommand> command;
	if (type == DemoCommandType::dem_signon)
		command = std::make_shared<DemoSignonCommand>();
	else if (type == DemoCommandType::dem_packet)
		command = std::make_shared<DemoPacketCommand>();
	else
		throw std::invalid_argument("PacketBuilder::MakeCommand: not a packet command type");
	command->m_Tick = tick;
	command->m_Messages = std::move(messages);
	return command;
}

void PacketBuilder::WriteCommand(BitIOWriter& out, const IDemoCommand& command)
{
	out.Write(command.GetType(), 8);
	command.WriteElement(out);
}

void PacketBuilder::WritePacket(BitIOWriter& out, DemoCommandType type, uint32_t tick, NetMessageList messages)
{
	WriteCommand(out, *MakeCommand(type, tick, std::move(messages)));
}

BitIOWriter PacketBuilder::EncodeMessages(const NetMessageList& messages)
{
	BitIOWriter writer;
	NetMessageCoder::Encode(writer, messages);
	// Encoding leaves the position at the end, so it is moved back for whoever reads from the
	// result.
	writer.Seek(BitPosition(), Seek::Start);
	return writer;
}

BitIOReader PacketBuilder::Payload(const BitIOWriter& bits)
{
	BitIOReader payload = bits;
	payload.Seek(BitPosition(), Seek::Start);
	return payload;
}

BitIOReader PacketBuilder::Payload(std::initializer_list<std::pair<uint64_t, unsigned>> fields)
{
	BitIOWriter writer;
	for (const auto& [value, bits] : fields)
		writer.WriteUBits(value, bits);
	return Payload(writer);
}

BitIOReader PacketBuilder::GameEventPayload(unsigned index, const GameEventDeclaration& declaration,
	const std::map<std::string, GameEvent::Value>& values)
{
	BitIOWriter writer;
	writer.WriteUBits(index, 9);
	for (const GameEventDeclaration::Key& key : declaration.m_Keys)
	{
		const auto it = values.find(key.m_Name);
		const GameEvent::Value* value = it == values.end() ? nullptr : &it->second;
		// Gives the number for the integer and bool codings: 0 without a value, while a float or
		// string throws instead of being converted.
		const auto number = [&]() -> int64_t {
			if (!value)
				return 0;
			if (const auto* i = std::get_if<int32_t>(value))
				return *i;
			if (const auto* b = std::get_if<bool>(value))
				return *b;
			throw std::invalid_argument("game event value of key " + key.m_Name + " is not a number");
		};
		switch (key.m_Type)
		{
		case GameEventDataType::String:
			// A value of another type than the key's makes std::get throw std::bad_variant_access;
			// the same holds for Float.
			writer.WriteString(value ? std::get<std::string>(*value) : std::string());
			break;
		case GameEventDataType::Float:
			writer.Write(value ? std::get<float>(*value) : 0.0f, 32);
			break;
		// Negative numbers are sign-extended to 64 bits, so the low bits are right at each width:
		// -3 has 0xFFFD as its low 16 bits.
		case GameEventDataType::Long: writer.WriteUBits(static_cast<uint64_t>(number()), 32); break;
		case GameEventDataType::Short: writer.WriteUBits(static_cast<uint64_t>(number()), 16); break;
		case GameEventDataType::Byte: writer.WriteUBits(static_cast<uint64_t>(number()), 8); break;
		case GameEventDataType::Bool: writer.WriteUBits(number() != 0, 1); break;
		// Skipping such a key silently would shift the keys after it.
		default: throw std::invalid_argument("game event key " + key.m_Name + " has no value coding");
		}
	}
	return Payload(writer);
}
