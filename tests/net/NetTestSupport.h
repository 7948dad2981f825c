/*
 * Turns what a world reports to its listeners into lines of text that a test can compare with
 * expected strings. Each callback appends one line to the recorder's log, so the log also keeps
 * the order of the calls. The callbacks with a bool result return true and leave their arguments
 * as they are, so recording itself edits nothing. Event values pass through a small text helper on
 * their way into the line.
 */
#pragma once

// Helpers shared by the message, packet and game event tests.

#include "support/BitString.h"
#include "support/Bits.h"
#include "support/Describe.h"

#include "bitio/BitIOReader.h"
#include "bitio/BitIOWriter.h"
#include "net/INetMessage.h"
#include "world/GameEvent.h"
#include "world/IWorldEventListener.h"
#include "world/WorldState.h"

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace demomend;

namespace nettest
{
	using testbits::Bits;

	inline std::string ValueText(const GameEvent::Value& value)
	{
		std::ostringstream os;
		// The generic lambda is instantiated for each alternative of the variant, so an
		// alternative without an operator<< stops this from compiling. The stream's defaults
		// apply: a bool gives 1 or 0, a float at most six significant digits.
		std::visit([&](const auto& v) { os << v; }, value);
		return os.str();
	}

	// Records every event it hears as one line of text.
	class RecordingListener : public IWorldEventListener
	{
	public:
		std::vector<std::string> m_Log;

		bool OnNetMessageApplying(const World&, const std::shared_ptr<INetMessage>& message) override
		{
			m_Log.push_back("Applying " + Describe(*message));
			return true;
		}
		void OnNetMessageApplied(const World&, const std::shared_ptr<INetMessage>& message) override
		{
			m_Log.push_back("Applied " + Describe(*message));
		}
		void OnDemoTick(const World&, int32_t delta) override { m_Log.push_back("DemoTick " + std::to_string(delta)); }
		void OnServerTick(const World&, int32_t delta) override
		{
			m_Log.push_back("ServerTick " + std::to_string(delta));
		}
		void OnGameEvent(const World&, const std::shared_ptr<GameEvent>& event) override
		{
			// The line is built up first and logged once, with the fields in the order
			// ForEachByName visits them, as in "GameEvent name a=1 b=2". The declaration is
			// dereferenced, so the event must have one.
			std::string line = "GameEvent " + event->m_Declaration->m_Name;
			event->ForEachByName([&](std::string_view name, const GameEvent::Value& value) {
				line += " " + std::string(name) + "=" + ValueText(value);
			});
			m_Log.push_back(line);
		}
		bool OnViewEntityChanging(const World&, bool&, uint32_t& entity) override
		{
			m_Log.push_back("ViewEntityChanging " + std::to_string(entity));
			return true;
		}
		void OnViewEntityChanged(const World&) override { m_Log.push_back("ViewEntityChanged"); }
		bool OnSignonStateChanging(const World&, SignonState& state) override
		{
			// The cast makes the state a plain number: state 3 with count 1 is logged as
			// "SignonStateChanging 3 1".
			m_Log.push_back("SignonStateChanging " + std::to_string(unsigned(state.m_State)) + " " +
				std::to_string(state.m_Count));
			return true;
		}
		void OnSignonStateChanged(const World&) override { m_Log.push_back("SignonStateChanged"); }
		void OnPrint(const World&, std::string_view text) override { m_Log.push_back("Print " + std::string(text)); }
		void OnConVar(const World&, std::string_view name, std::string_view value) override
		{
			m_Log.push_back("ConVar " + std::string(name) + "=" + std::string(value));
		}
		void OnStringCommand(const World&, std::string_view command, std::string_view arguments) override
		{
			// The brackets keep empty arguments and leading or trailing spaces visible in a
			// comparison.
			m_Log.push_back("StringCommand [" + std::string(command) + "] [" + std::string(arguments) + "]");
		}
		bool OnGameEventListChanging(const World&, std::vector<GameEventDeclaration>& list) override
		{
			m_Log.push_back("GameEventListChanging " + std::to_string(list.size()));
			return true;
		}
		void OnGameEventListChanged(const World&) override { m_Log.push_back("GameEventListChanged"); }
		bool OnVoiceInitChanging(const World&, VoiceInit& voice) override
		{
			m_Log.push_back("VoiceInitChanging " + voice.m_Codec + " " + std::to_string(voice.m_SampleRate));
			return true;
		}
		void OnVoiceInitChanged(const World&) override { m_Log.push_back("VoiceInitChanged"); }
	};
}
