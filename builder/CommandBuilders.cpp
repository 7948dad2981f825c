/*
 * Fills demo commands field by field from plain arguments; MakeReader copies the user command's
 * data, so the caller's bytes need not outlive the call.
 */
#include "CommandBuilders.h"

#include "DemoBuilder.h"

using namespace demomend;

DemoSyncTickCommand MakeSyncTick(uint32_t tick)
{
	DemoSyncTickCommand command;
	command.m_Tick = tick;
	return command;
}

DemoConsoleCommand MakeConsoleCommand(uint32_t tick, std::string text)
{
	DemoConsoleCommand command;
	command.m_Tick = tick;
	command.m_Command = std::move(text);
	return command;
}

DemoUserCommand MakeUserCommand(uint32_t tick, uint32_t outgoingSequence, std::span<const std::byte> data)
{
	DemoUserCommand command;
	command.m_Tick = tick;
	command.m_OutgoingSequence = outgoingSequence;
	command.m_Data = MakeReader(data);
	return command;
}
