#!/bin/bash
# The answer delay of one panel sending Contact ID events back to back (each answer waits for
# the ring file's flush), beside the flush time of the device the data folder is on, measured
# the same way (record + Head written, fdatasync). The automation output is off.
#
# Usage: bench/answer_delay.sh BIN [SECONDS]
#   BIN      the build's bin folder (morvel, dc09-load, flush_time)
#   SECONDS  load time (default 10)
set -u
[ $# -ge 1 ] || { sed -n '2,9p' "$0" >&2; exit 2; }
BIN=$(cd "$1" && pwd) || exit 2
SECONDS_EACH=${2:-10}
. "$(dirname "$0")/receiver_load_lib.sh"

"$BIN/flush_time" "$ROOT" 300
start_receiver
out=$("$BIN/dc09-load" --port "$PORT" --connections 1 --event 1130 --duration "$SECONDS_EACH")
stop_receiver
"$BIN/flush_time" "$ROOT" 300
grep -E '^(rate|latency|frames):' <<<"$out"
