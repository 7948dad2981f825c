// Writes a demo of the builder's sample game for the Python module's tests
// and pictures: make_test_demos every_kind|walk PATH.
//  - every_kind: something of every kind of record;
//  - walk: the sample game's three players walking for 1,200 ticks, each
//    on a path of its own, dying now and then (a "player_death" event where
//    one stands).

#include "CommandBuilders.h"
#include "DemoBuilder.h"
#include "EntityBuilder.h"
#include "PacketBuilder.h"
#include "SampleDemos.h"

#include "datatables/SendPropDefinition.h"
#include "datatables/SendTable.h"
#include "datatables/ServerClass.h"
#include "net/NetTickMessage.h"
#include "world/NetGameEventMessage.h"
#include "world/NetPacketEntitiesMessage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>

using namespace demomend;
using namespace demobuilder;

namespace
{
	constexpr uint32_t PlayerClass = 1;
	constexpr uint32_t FirstTick = 1000;
	constexpr uint32_t Ticks = 1200;

	const std::vector<std::shared_ptr<ServerClass>>& Classes()
	{
		static const std::vector<std::shared_ptr<ServerClass>> classes =
			EntityBuilder::DecodedClasses(*SampleGameTables());
		return classes;
	}

	PropertyChange Origin(float x, float y)
	{
		const auto& properties = Classes().at(PlayerClass)->m_DataTable->m_FlatProperties;
		for (uint32_t i = 0; i < properties.size(); ++i)
		{
			if (properties[i]->m_Name == "m_vecOrigin")
				return { i, BuiltValue::Vector(x, y, 0.0f) };
		}
		throw std::logic_error("the sample player has no m_vecOrigin");
	}

	// Where player `p` (0 to 2) stands at step `t`: a loop around a spot of
	// its own, with a wobble.
	std::pair<float, float> Position(uint32_t p, uint32_t t)
	{
		const float centres[3][2] = { { -900, 600 }, { 700, 300 }, { 0, -800 } };
		const float a = 0.021f * static_cast<float>(t) * (p + 1.0f) * 0.5f + static_cast<float>(p);
		const float r = 350 + 120 * std::sin(0.13f * static_cast<float>(t) + static_cast<float>(p));
		return { std::round(centres[p][0] + r * std::cos(a)), std::round(centres[p][1] + r * std::sin(a)) };
	}

	std::vector<std::byte> WalkDemo()
	{
		DemoBuilder demo;
		demo.Header();
		AppendSampleWorld(demo);
		demo.Command(MakeSyncTick(1));
		const std::vector<GameEventDeclaration> events = SampleGameEvents();
		const char* weapons[] = { "knife", "rifle", "pistol" };
		for (uint32_t t = 0; t < Ticks; ++t)
		{
			auto tick = std::make_shared<NetTickMessage>();
			tick->m_Tick = FirstTick + t;
			tick->m_HostFrameTime = 0.015f;
			tick->m_HostFrameTimeStdDev = 0.001f;
			std::vector<EntityUpdate> updates;
			for (uint32_t p = 0; p < 3; ++p)
			{
				const auto [x, y] = Position(p, t);
				// A player's entity follows its "userinfo" entry: the sample
				// table holds them at 0, 1 and 5.
				const uint32_t entity = p == 2 ? 6 : p + 1;
				updates.push_back(t == 0 ? EntityUpdate::Enter(entity, PlayerClass, p + 1, { Origin(x, y) })
										 : EntityUpdate::Delta(entity, PlayerClass, { Origin(x, y) }));
			}
			PacketEntitiesHeader header;
			header.m_MaxEntries = 64;
			if (t > 0)
				header.m_DeltaFrom = static_cast<int32_t>(FirstTick + t - 1);
			NetMessageList messages{ tick };
			messages.push_back(EntityBuilder::PacketEntities(Classes(), updates, header));
			if (t % 97 == 96)
			{
				// The sample players' user ids are 2, 3 and 4.
				const int32_t victim = static_cast<int32_t>(2 + t % 3);
				const int32_t attacker = static_cast<int32_t>(2 + (t + 1) % 3);
				auto death = std::make_shared<NetGameEventMessage>();
				death->m_Data = PacketBuilder::GameEventPayload(0, events.at(0),
					{ { "userid", victim }, { "attacker", attacker }, { "headshot", t % 2 == 0 },
						{ "weapon", std::string(weapons[t % 3]) } });
				messages.push_back(death);
			}
			demo.Command(*PacketBuilder::MakeCommand(DemoCommandType::dem_packet, 4 + t, messages));
		}
		demo.Stop();
		return demo.Bytes();
	}
}

int main(int argc, char* argv[])
{
	const bool every = argc == 3 && std::strcmp(argv[1], "every_kind") == 0;
	const bool walk = argc == 3 && std::strcmp(argv[1], "walk") == 0;
	if (!every && !walk)
	{
		std::fprintf(stderr, "usage: %s every_kind|walk PATH\n", argc > 0 ? argv[0] : "make_test_demos");
		return 1;
	}
	return WriteDemoProgram(argv[2], every ? EveryKindDemo : WalkDemo);
}
