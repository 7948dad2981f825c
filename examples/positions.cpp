// A CSV of each player entity's position each tick it changes: positions <demo>
#include "demomend/Demo.h"
#include <array>
#include <cstdio>
#include <exception>
#include <map>

int main(int argc, char* argv[])
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: positions <demo>\n");
		return 1;
	}
	try
	{
		demomend::Demo demo = demomend::Demo::Open(argv[1]);
		std::map<uint32_t, std::array<float, 3>> last;
		auto moved = [&](const demomend::EntityView& entity) {
			if (!demo.Players().FindByEntityIndex(entity.Index()) || !entity.Has("m_vecOrigin"))
				return;
			const std::array<float, 3> at = entity.Vector("m_vecOrigin");
			// try_emplace leaves a stored position alone, so was->second still holds the previous
			// one for the comparison. On a first sighting it equals the new position, and first is
			// what makes the line print.
			const auto [was, first] = last.try_emplace(entity.Index(), at);
			if (first || was->second != at)
				std::printf("%d,%u,%g,%g,%g\n", entity.Tick(), entity.Index(), at[0], at[1], at[2]);
			was->second = at;
		};
		std::printf("tick,entity,x,y,z\n");
		// Both handlers share the map, so an entity that enters again at its last known position
		// prints nothing.
		demo.Events().OnEntityEntered("", moved);
		demo.Events().OnEntityUpdated("", moved);
		demo.Run();
	}
	catch (const std::exception& e)
	{
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
	return 0;
}
