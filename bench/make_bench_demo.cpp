// Writes one of the whole-pass benchmark's demos to a file, for timed runs
// of the tool and for profiles: make_bench_demo SHAPE PATH [MIN_MIB [lacking]],
// SHAPE being entity_heavy, real_shaped, signon_heavy or signon_real; "lacking" leaves
// half the static baselines out of the snapshot, so that the tool repairs
// the demo and writes it.

#include "BenchDemo.h"
#include "DemoBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
	if (argc < 3 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "lacking") != 0))
	{
		std::fprintf(stderr, "usage: %s entity_heavy|real_shaped|signon_heavy|signon_real PATH [MIN_MIB [lacking]]\n", argv[0]);
		return 1;
	}
	BenchShape shape = BenchShape::EntityHeavy;
	bool known = false;
	for (BenchShape s : { BenchShape::EntityHeavy, BenchShape::RealShaped, BenchShape::SignonHeavy, BenchShape::SignonReal })
	{
		if (std::strcmp(argv[1], ToString(s)) == 0)
		{
			shape = s;
			known = true;
		}
	}
	if (!known)
	{
		std::fprintf(stderr, "unknown shape %s\n", argv[1]);
		return 1;
	}
	const size_t minMiB = argc >= 4 ? std::strtoul(argv[3], nullptr, 10)
		: shape == BenchShape::SignonHeavy                ? 1
		: shape == BenchShape::SignonReal                 ? 0
														  : 22;
	return WriteDemoProgram(argv[2], [&] { return BenchDemo::Generate(shape, minMiB << 20, 20240607, argc == 5).m_Bytes; });
}
