#!/usr/bin/env bash
# Fuzzes the DC-09 frame decoder (with the answers to what it accepts, the records and automation
# lines of its SIA events, and a connection's frame stream in front of it) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer for the given number of seconds (default 60).
# Builds with clang++ into build-fuzz/, seeds the corpus with the example frames kept in
# tests/receiver/fuzz/seeds/, and exits non-zero on any crash, leak or sanitizer report; the
# input that caused it is left in build-fuzz/ as crash-*, leak-* or timeout-*.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-fuzz"
fuzz="$root/tests/receiver/fuzz"
mkdir -p "$out/corpus"

# The warnings of the CMake builds, as errors like in the test command's builds.
clang++ -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast -Werror \
  -I "$root" \
  "$root/receiver/core/aes.cpp" "$root/receiver/core/aes_contexts.cpp" \
  "$root/receiver/core/civil_date.cpp" "$root/receiver/core/local_reading.cpp" \
  "$root/receiver/core/dc09_crc.cpp" "$root/receiver/core/dc09_framing.cpp" \
  "$root/receiver/core/dc09_decoder.cpp" "$root/receiver/core/dc09_response.cpp" \
  "$root/receiver/core/frame_stream.cpp" "$root/receiver/core/panel_stream.cpp" \
  "$root/receiver/core/sia_data.cpp" "$root/receiver/core/sia_record.cpp" \
  "$root/store/core/account_keys.cpp" \
  "$root/automation/core/mlr2_format.cpp" \
  "$fuzz/dc09_decoder_fuzz.cpp" \
  -lcrypto -o "$out/dc09_decoder_fuzz"

echo "Fuzzing the DC-09 decoder for ${seconds} s"
# Timestamps are converted as local time; a fixed zone keeps the runs alike.
TZ=UTC0 "$out/dc09_decoder_fuzz" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -dict="$fuzz/dc09.dict" -artifact_prefix="$out/" \
  "$out/corpus" "$fuzz/seeds"
