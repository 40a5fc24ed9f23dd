#!/usr/bin/env bash
# Installs what is missing, checks the layer rule, builds everything with warnings as errors and
# runs every test: the full build under CTest (the frame decoder's fuzz target runs its bounded
# time beside it), the Debian package and its systemd unit, then the Qt-free cores again under AddressSanitizer + UndefinedBehaviorSanitizer
# and the concurrency tests under ThreadSanitizer. Each step ends with its wall time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
step_name=""
step_start=$SECONDS

# Ends the step that runs (printing its time) and begins the next one, if a name is given.
step() {
  [ -n "$step_name" ] && echo "== $step_name: $((SECONDS - step_start)) s"
  step_name=${1:-}
  step_start=$SECONDS
  [ -n "$step_name" ] && echo "== $step_name"
  return 0
}

step "layer check"
"$root/scripts/check_layers.sh"

step "build"
# Warnings are errors in every build the tests use.
"$root/scripts/build.sh" -DMORVEL_WERROR=ON

step "tests, with the fuzzer beside them"
# The fuzzer keeps one processor busy for its time; the tests, whose end-to-end cases mostly wait
# on timers and sockets, run two at a time per processor beside it.
mkdir -p "$root/build-fuzz"
"$root/scripts/fuzz.sh" 60 >"$root/build-fuzz/fuzz.log" 2>&1 &
fuzzer=$!
tests_status=0
(cd "$root/build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 \
  -j "$((2 * jobs))") || tests_status=$?
fuzz_status=0
wait "$fuzzer" || fuzz_status=$?
if [ "$fuzz_status" -eq 0 ]; then
  tail -n 12 "$root/build-fuzz/fuzz.log"
else
  cat "$root/build-fuzz/fuzz.log"
  echo "the fuzzer failed (exit status $fuzz_status)" >&2
fi
if [ "$tests_status" -ne 0 ] || [ "$fuzz_status" -ne 0 ]; then exit 1; fi

step "screenshots of every window under Xvfb (build/screenshots/, for review)"
"$root/scripts/screenshots.sh" "$root/build/bin" "$root/build/screenshots"

step "Debian package: built, its contents listed, its unit verified"
"$root/scripts/check_package.sh" "$("$root/scripts/package.sh" "$root/build")"

step "Qt-free cores under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVEL_WITH_QT=OFF \
  -DMORVEL_BENCH=OFF -DMORVEL_WERROR=ON -DMORVEL_SANITIZE=address,undefined >/dev/null
cmake --build "$root/build-asan" --parallel "$jobs" --target tests_core
(cd "$root/build-asan" && ctest --output-on-failure --timeout 300 -j "$jobs" -L core)

step "concurrency tests under ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVEL_WITH_QT=OFF \
  -DMORVEL_BENCH=OFF -DMORVEL_WERROR=ON -DMORVEL_SANITIZE=thread >/dev/null
cmake --build "$root/build-tsan" --parallel "$jobs" --target tests_concurrency
(cd "$root/build-tsan" &&
  TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --timeout 300 -L concurrency)

step
