#!/usr/bin/env bash
# Installs what is missing, builds, and starts the receiver. Arguments go to the program
# (for example --headless). At the first run the receiver port 7777 is opened for panels.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
exec "$root/build/bin/morvel" --first-run-open-port "$@"
