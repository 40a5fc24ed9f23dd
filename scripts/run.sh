#!/usr/bin/env bash
# Installs what is missing, builds, and starts the receiver. Arguments go to the program
# (for example --headless). At the first run (no settings file yet) the receiver port is set
# to open, so that panels can send to port 7777 straight away.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A newer compiler's new warning does not stop the receiver from being built.
"$root/scripts/build.sh" -DMORVEL_WERROR=OFF
morvel="$root/build/bin/morvel"

data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home="$HOME/.local/share"
if [ ! -e "$data_home/Zelvan SIA-IP Receiver/tavrel.cfg" ]; then
  # Refused (and harmless) when a receiver already runs; the start below then says so.
  "$morvel" --set DC9_Port_Enable=1 || true
fi
exec "$morvel" "$@"
