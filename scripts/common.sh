# Shared by the scripts: locating the project and installing what it needs.

DEMOMEND_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Parallel build jobs; the default suits a small shared machine.
DEMOMEND_JOBS=${JOBS:-2}

# Makes sure the Debian packages are installed. As root, missing ones are
# installed with apt-get; otherwise the exact command is printed and the script
# stops.
require_packages() {
	if ! command -v dpkg-query >/dev/null 2>&1; then
		echo "note: no dpkg here; make sure these are installed: $*" >&2
		return 0
	fi
	local missing=() package
	for package in "$@"; do
		if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
			missing+=("$package")
		fi
	done
	if [ ${#missing[@]} -eq 0 ]; then
		return 0
	fi
	if [ "$(id -u)" -eq 0 ]; then
		echo "Installing missing packages: ${missing[*]}" >&2
		DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
		DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
	else
		echo "These packages are missing: ${missing[*]}" >&2
		echo "Install them with:" >&2
		echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
		exit 1
	fi
}
