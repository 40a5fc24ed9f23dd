#!/usr/bin/env bash
# Installs the Debian packages the receiver, its tests and its benchmarks need. Idempotent:
# only missing packages are fetched, and nothing is done when all are present.
set -euo pipefail

packages=(
  gcc g++ cmake ninja-build pkg-config valgrind
  qt6-base-dev qt6-base-dev-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libssl-dev
  python3 python3-cryptography openssl
  socat
  xvfb xdotool imagemagick openbox
  libcpp-httplib-dev
  dpkg-dev file systemd
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
