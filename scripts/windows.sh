#!/usr/bin/env bash
# Builds the tool and its tests for 64-bit Windows with mingw-w64 and runs the
# whole test suite under Wine. The dependencies are built once with the same
# toolchain into build/windows/deps and reused: snappy from Debian's source
# package (fetched with a private apt source list, the machine's apt
# configuration stays as it is) and GoogleTest from the sources Debian's
# googletest package installs. Everything is linked statically.
# Last, it makes the distributable zip (the "package" target) and checks that
# the tool in it needs no DLL beyond the system's own.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest dpkg-dev wine64
	rapidjson-dev nlohmann-json3-dev)
require_packages "${windows_packages[@]}" || {
	echo "error: the Windows build needs ${windows_packages[*]}, which could not be installed;" \
		"without Wine its tests cannot run" >&2
	exit 1
}

root="$DEMOMEND_ROOT/build/windows"
deps="$root/deps"
toolchain="$DEMOMEND_ROOT/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$root"

# Wine: the 64-bit loader of Debian's wine64, else whatever "wine" is.
wine=""
for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
	if [ -n "$candidate" ] && [ -x "$candidate" ]; then
		wine=$candidate
		break
	fi
done
if [ -z "$wine" ]; then
	echo "error: Wine is not installed (looked for /usr/lib/wine/wine64, wine64 and wine);" \
		"the Windows build cannot be tested without it" >&2
	exit 1
fi

# A Wine prefix of the build's own, laid out on first use; no desktop, no
# installers for components the programs do not use, no debug chatter.
export WINEPREFIX="$root/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
# The emulator carries the same settings, so that a ctest run by hand (and
# the test discovery during the build) uses this prefix as well.
emulator="/usr/bin/env;WINEPREFIX=$WINEPREFIX;WINEDEBUG=$WINEDEBUG;WINEDLLOVERRIDES=$WINEDLLOVERRIDES;DISPLAY=;$wine"
wineserver=$(command -v wineserver || true)
[ -z "$wineserver" ] && [ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver

# Snappy from the distribution's source package, with a source list of our own.
fetch_snappy() {
	local apt="$root/apt" codename
	codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
	mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
	cat >"$apt/sources.list" <<-EOF
		deb-src http://deb.debian.org/debian $codename main
	EOF
	local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
		-o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
	apt-get "${opts[@]}" update -q >&2
	rm -rf "$root/snappy-source"
	mkdir -p "$root/snappy-source"
	(cd "$root/snappy-source" && apt-get "${opts[@]}" source -q snappy >&2)
}

build_deps() {
	fetch_snappy
	local src
	src=$(find "$root/snappy-source" -mindepth 1 -maxdepth 1 -type d -name 'snappy-*' | head -n 1)
	if [ -z "$src" ]; then
		echo "error: apt-get source snappy gave no source tree" >&2
		exit 1
	fi
	# Debian's build_static_lib.patch adds a static library beside the shared
	# one under the same file name; in a static build both would be
	# libsnappy.a. The extra one gets a name of its own.
	local line='SET_TARGET_PROPERTIES(snappy-static PROPERTIES OUTPUT_NAME snappy)'
	if grep -qF "$line" "$src/CMakeLists.txt"; then
		sed -i "s/^$line\$/SET_TARGET_PROPERTIES(snappy-static PROPERTIES OUTPUT_NAME snappy-static)/" \
			"$src/CMakeLists.txt"
	fi
	cmake -S "$src" -B "$root/snappy-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF \
		-DSNAPPY_BUILD_TESTS=OFF -DSNAPPY_BUILD_BENCHMARKS=OFF -DSNAPPY_INSTALL=ON -Wno-dev >/dev/null
	cmake --build "$root/snappy-build" -j "$DEMOMEND_JOBS"
	cmake --install "$root/snappy-build" >/dev/null

	cmake -S /usr/src/googletest -B "$root/googletest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF \
		-DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON >/dev/null
	cmake --build "$root/googletest-build" -j "$DEMOMEND_JOBS"
	cmake --install "$root/googletest-build" >/dev/null

	# Marks the prefix complete; a change of the toolchain file builds it anew.
	sha256sum "$toolchain" >"$deps/.complete"
}

if ! [ -f "$deps/.complete" ] || ! sha256sum --quiet -c "$deps/.complete" >/dev/null 2>&1; then
	printf '\n=== Windows dependencies (snappy, GoogleTest) into %s\n' "$deps"
	rm -rf "$deps"
	build_deps
fi

# One wineserver for the whole run (the test discovery during the build and
# every test, each its own Wine process), instead of one started, and waited
# for, by each process. The first process lays out the prefix.
mkdir -p "$WINEPREFIX"
if [ -n "$wineserver" ]; then
	# Fails only when a server for this prefix is running already.
	# Its own output goes nowhere: it outlives this script's pipes otherwise.
	"$wineserver" -p </dev/null >/dev/null 2>&1 || true
	trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
fi
"$wine" cmd /c exit >/dev/null 2>&1 || {
	echo "error: $wine cannot run Windows programs here" >&2
	exit 1
}

# The header-only libraries are the same for every target: the build's prefix
# links to Debian's copies. (Adding the host's /usr/include to the search path
# instead would put its C library headers before the target's.)
mkdir -p "$deps/include"
for header in rapidjson nlohmann; do
	ln -sfn "/usr/include/$header" "$deps/include/$header"
done

project="$root/project"
printf '\n=== Windows build\n'
# -O2: at -O3 this compiler warns wrongly about overlapping copies in
# std::string concatenation (-Wrestrict).
cmake -S "$DEMOMEND_ROOT" -B "$project" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$deps" \
	-DCMAKE_CROSSCOMPILING_EMULATOR="$emulator" \
	-DDEMOMEND_BUILD_BENCH=OFF -DDEMOMEND_FUZZ=OFF >/dev/null
cmake --build "$project" -j "$DEMOMEND_JOBS"

printf '\n=== Tests (Windows build, under %s)\n' "$wine"
# Under load, Wine now and then fails to start a process at all (the test
# then fails in no time without a line of output). A failing test is run up
# to twice more; one that fails every time fails the run.
ctest --test-dir "$project" -j "$DEMOMEND_JOBS" --output-on-failure --repeat until-pass:3

printf '\n=== Windows package\n'
cmake --build "$project" --target package
zip=$(find "$project" -maxdepth 1 -name 'demomend-*-windows-x86_64.zip' -newer "$project/demomend.exe" | head -n 1)
if [ -z "$zip" ]; then
	echo "error: the package target made no zip" >&2
	exit 1
fi
# The tool in the zip must need nothing beyond what every Windows has.
imports=$(x86_64-w64-mingw32-objdump -p "$project/demomend.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $imports; do
	case "$dll" in
	kernel32.dll | msvcrt.dll | shell32.dll | user32.dll | advapi32.dll | ws2_32.dll | api-ms-win-*) ;;
	*)
		echo "error: demomend.exe needs $dll, which a clean Windows lacks" >&2
		exit 1
		;;
	esac
done
# And it runs from where the zip was unpacked.
unpacked=$(mktemp -d)
trap '"$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$zip")
status=0
"$wine" "$unpacked"/demomend-*/demomend.exe >/dev/null 2>&1 || status=$?
if [ "$status" -ne 1 ]; then
	echo "error: the packaged demomend.exe without arguments ended with $status, not 1 (no input file)" >&2
	exit 1
fi
echo "Package: $zip ($(echo $imports))"
