// Prints one line per player death: tick, attacker, victim and weapon,
// separated by tabs. A name is empty when no player has the user id (the
// world, say). Usage: kills <demo>
#include "demomend/Demo.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: kills <demo>\n");
		return 1;
	}
	try
	{
		demomend::Demo demo = demomend::Demo::Open(argv[1]);
		demo.Events().OnGameEvent("player_death", [&](const demomend::GameEventView& death) {
			auto name = [&](const char* key) {
				const auto* player = demo.Players().FindByUserID(uint32_t(death.Int(key)));
				return player ? std::string(player->Name()) : std::string();
			};
			std::printf("%d\t%s\t%s\t%s\n", death.Tick(), name("attacker").c_str(), name("userid").c_str(),
				death.Text("weapon").c_str());
		});
		demo.Run(); // decode only: nothing repaired, re-encoded or written
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}
