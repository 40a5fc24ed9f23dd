#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the full build under
# CTest, the Qt-free cores again under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer, and the frame decoder's fuzz target for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
# Warnings are errors in every build the tests use.
"$root/scripts/build.sh" -DMORVEL_WERROR=ON

echo "== tests"
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 -j "$jobs")

echo "== Qt-free cores under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVEL_WITH_QT=OFF \
  -DMORVEL_BENCH=OFF -DMORVEL_WERROR=ON -DMORVEL_SANITIZE=address,undefined >/dev/null
cmake --build "$root/build-asan" --parallel "$jobs"
(cd "$root/build-asan" && ctest --output-on-failure --timeout 300 -j "$jobs" -L core)

echo "== concurrency tests under ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVEL_WITH_QT=OFF \
  -DMORVEL_BENCH=OFF -DMORVEL_WERROR=ON -DMORVEL_SANITIZE=thread >/dev/null
cmake --build "$root/build-tsan" --parallel "$jobs"
(cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --timeout 300 -L concurrency)

if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== fuzzing"
  "$root/scripts/fuzz.sh" 60
fi
