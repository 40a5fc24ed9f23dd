#!/usr/bin/env bash
# Checks a built Debian package without installing it: its contents list the programs, the unit,
# the desktop entry and the icon; its control names the dependencies and maintainer scripts; and
# systemd-analyze verifies the unit against the package's own tree in a temporary root (with
# systemd's units beside it, so no running systemd is needed) and rates its exposure.
set -euo pipefail
deb=$1
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/morvel ./usr/bin/dc09-send ./usr/bin/dc09-load ./usr/bin/automation-sim \
  ./usr/lib/systemd/system/morvel.service ./usr/share/applications/morvel.desktop \
  ./usr/share/icons/hicolor/scalable/apps/morvel.svg; do
  grep -q " $path\$" <<<"$contents" || { echo "$deb lacks $path" >&2; exit 1; }
done
control=$(dpkg-deb --field "$deb")
grep -q '^Depends: .*libqt6widgets6' <<<"$control" || { echo "no Qt in Depends" >&2; exit 1; }
grep -q '^Depends: .*libssl3' <<<"$control" || { echo "no libcrypto (libssl3) in Depends" >&2; exit 1; }
grep -q '^Recommends: socat' <<<"$control" || { echo "socat is not recommended" >&2; exit 1; }
for script in postinst prerm postrm; do
  dpkg-deb --info "$deb" "$script" >/dev/null || { echo "no $script" >&2; exit 1; }
done

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
mkdir -p "$tree/etc/systemd/system"
cp -r /usr/lib/systemd/system/. "$tree/usr/lib/systemd/system/"
cp "$tree/usr/lib/systemd/system/morvel.service" "$tree/etc/systemd/system/"
systemd-analyze verify --root="$tree" --man=no morvel.service
systemd-analyze security --root="$tree" --offline=true --threshold=30 morvel.service | tail -n 1
echo "$(basename "$deb"): contents, control and unit checked"
