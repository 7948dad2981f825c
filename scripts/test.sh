#!/usr/bin/env bash
# Checks the include layers of src/ (scripts/check-layers), then builds
# everything and runs the whole test suite twice: in a normal build and
# in an AddressSanitizer + UndefinedBehaviorSanitizer build, where any report
# fails the run. Also installs the normal build into a scratch prefix and
# builds a small program against the installed package, builds everything for
# Windows and runs the suite under Wine (scripts/windows.sh). Last, builds the
# fuzz targets and runs each for a minute on its seeds (scripts/fuzz.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

require_packages cmake ninja-build g++ libsnappy-dev rapidjson-dev nlohmann-json3-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev \
	pybind11-dev python3-dev python3-numpy python3-pandas python3-matplotlib python3-pytest

step() { printf '\n=== %s\n' "$*"; }

step "Include layers"
bash "$DEMOMEND_ROOT/scripts/check-layers"

normal="$DEMOMEND_ROOT/build/test"
step "Normal build"
cmake -S "$DEMOMEND_ROOT" -B "$normal" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$normal" -j "$DEMOMEND_JOBS"
step "Tests (normal build)"
ctest --test-dir "$normal" -j "$DEMOMEND_JOBS" --output-on-failure

step "Installed package"
prefix=$(mktemp -d)
consumer=$(mktemp -d)
examples=$(mktemp -d)
trap 'rm -rf "$prefix" "$consumer" "$examples"' EXIT
cmake --install "$normal" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/demomend"
cmake -S "$DEMOMEND_ROOT/scripts/consumer" -B "$consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$consumer" >/dev/null
"$consumer/demomend_consumer"
# The Python package, installed where the build's interpreter has its
# site-packages, below the prefix.
python=$(sed -n 's/^Python_EXECUTABLE:[A-Z]*=//p' "$normal/CMakeCache.txt")
module=$(find "$prefix" -name '_demomend*.so' -print -quit)
test -n "$python" && test -n "$module"
PYTHONPATH=$(dirname "$(dirname "$module")") "$python" -c 'import demomend; assert "player" in demomend.KINDS'
# The examples against the installed package, each run on the match demo.
cmake -S "$DEMOMEND_ROOT/examples" -B "$examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$examples" >/dev/null
for example in kills chat positions; do
	cmake -DMAKE_DEMO="$normal/demomend_match_demo" -DEXAMPLE="$examples/$example" \
		-DEXPECTED="$DEMOMEND_ROOT/examples/expected/$example.txt" -DWORK="$examples/run" \
		-P "$DEMOMEND_ROOT/examples/RunExample.cmake"
	echo "example $example: ok"
done

sanitize="$DEMOMEND_ROOT/build/sanitize"
step "Sanitizer build"
cmake -S "$DEMOMEND_ROOT" -B "$sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDEMOMEND_SANITIZE=ON \
	-DDEMOMEND_BUILD_BENCH=OFF
cmake --build "$sanitize" -j "$DEMOMEND_JOBS"
step "Tests (sanitizer build)"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$sanitize" -j "$DEMOMEND_JOBS" --output-on-failure

step "Windows build (mingw-w64) and its tests under Wine"
bash "$DEMOMEND_ROOT/scripts/windows.sh"

step "Fuzz targets"
bash "$DEMOMEND_ROOT/scripts/fuzz.sh"

step "All tests passed in the normal, sanitizer and Windows builds, fuzz targets ran without a fault"
