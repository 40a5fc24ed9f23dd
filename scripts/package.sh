#!/usr/bin/env bash
# Builds the Debian package from the build folder (default build/, built first by scripts/build.sh
# when it has no morvel yet): build/morvel_<version>_amd64.deb with the programs, the systemd
# unit, the desktop entry and icon; its dependencies from dpkg-shlibdeps. Prints the package's
# path on standard output (everything else goes to standard error).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[ -x "$build/bin/morvel" ] || "$root/scripts/build.sh" >&2
build=$(cd "$build" && pwd)
cmake --build "$build" --parallel "$(nproc)" --target morvel dc09-send dc09-load automation-sim >&2
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >&2)
deb=$(ls "$build"/package/morvel_*.deb)
mv "$deb" "$build/"
echo "$build/$(basename "$deb")"
