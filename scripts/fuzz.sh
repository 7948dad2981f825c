#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (coverage instrumentation, address
# and undefined behaviour sanitizers), writes their seed corpora with the
# project's own writers and runs each target for a fixed time on its seeds.
# A crash, a sanitizer report, a hang, a leak or an oversized allocation
# fails the run; the input that caused it is kept in build/fuzz/artifacts/.
#
# FUZZ_SECONDS sets the time per target (default 60); FUZZ_TARGETS, a list
# of target names, runs only those. The targets:
#   fuzz_demo_pass       whole demos through the per-file pass
#   fuzz_tracing_pass    the same with every -P trace on
#   fuzz_message_stream  packet blocks inside a fixed small world
#   fuzz_world_packets   the commands after a small real-shaped signon
#                        that is decoded once per process (about a thousand
#                        inputs a second, where whole real-shaped demos take
#                        seconds)
#   fuzz_driver          command lines and list files through the driver, in
#                        a temporary folder of its own
#
# A long run, as done before a release (each target ten minutes, one after
# the other; the corpus grown stays in build/fuzz/corpus/<target>):
#   FUZZ_SECONDS=600 scripts/fuzz.sh
# and for one target:
#   FUZZ_SECONDS=600 FUZZ_TARGETS=fuzz_world_packets scripts/fuzz.sh
# The final "stat::" lines give the inputs a second (exec/s) and the
# coverage reached ("cov:" in the DONE line).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

require_packages cmake ninja-build clang libclang-rt-14-dev libsnappy-dev rapidjson-dev

seconds=${FUZZ_SECONDS:-60}
build="$DEMOMEND_ROOT/build/fuzz"

CC=clang CXX=clang++ cmake -S "$DEMOMEND_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DDEMOMEND_FUZZ=ON -DDEMOMEND_BUILD_TESTS=OFF -DDEMOMEND_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$DEMOMEND_JOBS" --target fuzz_demo_pass fuzz_tracing_pass fuzz_message_stream \
	fuzz_world_packets fuzz_driver demomend_fuzz_seeds

seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/demomend_fuzz_seeds" "$seeds"

artifacts="$build/artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

targets=${FUZZ_TARGETS:-fuzz_demo_pass fuzz_tracing_pass fuzz_message_stream fuzz_world_packets fuzz_driver}

run() {
	local target=$1 seed=$2
	case " $targets " in *" $target "*) ;; *) return 0 ;; esac
	local corpus="$build/corpus/$target"
	# Each run starts from the seeds alone, as a fresh clone does: a corpus
	# grown over earlier runs only makes runs differ from one another.
	rm -rf "$corpus"
	mkdir -p "$corpus"
	printf '\n=== Fuzzing %s for %s s\n' "$target" "$seconds"
	# A unit that takes seconds is a hang, and an allocation of hundreds of MB
	# is sized by a number the input cannot back. The seeds include crafted
	# shapes of up to a few hundred KB that run up to the pass's budgets; with
	# the sanitizers' own memory the process starts near 700 MB.
	local log="$build/$target.log"
	local status=0
	"$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
		-print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" "$seeds/$seed" >"$log" 2>&1 ||
		status=$?
	if [ "$status" -ne 0 ] || compgen -G "$artifacts/$target-*" >/dev/null; then
		tail -n 80 "$log" >&2
		echo "fuzz target $target failed (status $status); inputs kept in $artifacts:" >&2
		ls "$artifacts" >&2
		exit 1
	fi
	grep -E 'INITED|DONE|^stat::' "$log"
}

rm -f "$artifacts"/*
run fuzz_demo_pass demo
run fuzz_tracing_pass demo
run fuzz_message_stream message_stream
run fuzz_world_packets world
run fuzz_driver driver
printf '\n=== Fuzz targets ran %s s each without a fault\n' "$seconds"
