#!/usr/bin/env bash
# Configures and builds the receiver, its tools, tests and benchmarks into build/ (bin/ inside).
# Arguments go to CMake's configure step (the test command adds -DMORVEL_WERROR=ON).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/build" --parallel "$(nproc)"
