/*
 * Declares helpers that return a command by value with its tick set; nothing is written until the
 * command is passed to DemoBuilder::Command.
 */
#pragma once

#include "demo/DemoConsoleCommand.h"
#include "demo/DemoSyncTickCommand.h"
#include "demo/DemoUserCommand.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace demomend;

// Ready-made simple commands for the demo builder.
DemoSyncTickCommand MakeSyncTick(uint32_t tick);
DemoConsoleCommand MakeConsoleCommand(uint32_t tick, std::string command);
DemoUserCommand MakeUserCommand(uint32_t tick, uint32_t outgoingSequence, std::span<const std::byte> data);
