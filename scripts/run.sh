#!/usr/bin/env bash
# Builds the tool (if needed) and runs it with the arguments given. Without
# arguments it writes a small sample demo with the project's own writers and
# runs the tool on that; the sample lacks two static baselines, so the tool
# repairs it and writes the repaired demo next to it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

require_packages cmake ninja-build g++ libsnappy-dev rapidjson-dev

build="$DEMOMEND_ROOT/build/release"
{
	cmake -S "$DEMOMEND_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DDEMOMEND_BUILD_TESTS=OFF -DDEMOMEND_BUILD_BENCH=OFF
	cmake --build "$build" -j "$DEMOMEND_JOBS" --target demomend demomend_sample
} >&2

if [ $# -eq 0 ]; then
	sample="$build/sample.dem"
	repaired="$build/sample-repaired.dem"
	"$build/demomend_sample" "$sample"
	rm -f "$repaired"
	echo "No arguments given: wrote a sample demo with the project's own writers to $sample;" \
		"running: demomend -i $sample -o $repaired"
	exec "$build/demomend" -i "$sample" -o "$repaired"
fi
exec "$build/demomend" "$@"
