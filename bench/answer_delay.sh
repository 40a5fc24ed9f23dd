#!/bin/bash
# The cost of acknowledging only what is on stable storage, for one build: the answer delay of
# one panel sending Contact ID events back to back (each answer waits for the ring file's
# flush) beside the flush time of the device the data folder is on, measured the same way
# (record + Head written, fdatasync) before and after the load; then how many event frames one
# flush served at 100 and 1000 panels (the metrics endpoint's counters). Automation output off.
#
# Usage: bench/answer_delay.sh BIN [SECONDS]
#   BIN      the build's bin folder (morvel, dc09-load, flush_time)
#   SECONDS  load time of each case (default 10)
set -u
[ $# -ge 1 ] || { sed -n '2,11p' "$0" >&2; exit 2; }
BIN=$(cd "$1" && pwd) || exit 2
SECONDS_EACH=${2:-10}
ulimit -n "$(ulimit -Hn)"
. "$(dirname "$0")/receiver_load_lib.sh"

# counter NAME: the counter's value at the metrics endpoint.
counter() {
    python3 -c 'import sys, urllib.request
text = urllib.request.urlopen("http://127.0.0.1:%s/metrics" % sys.argv[1]).read().decode()
print(next(l.split()[1] for l in text.splitlines() if l.startswith(sys.argv[2] + " ")))' \
        "$METRICS" "$1"
}

"$BIN/flush_time" "$ROOT" 300
start_receiver
out=$("$BIN/dc09-load" --port "$PORT" --connections 1 --event 1130 --duration "$SECONDS_EACH")
stop_receiver
"$BIN/flush_time" "$ROOT" 300
echo "one panel, events back to back:"
grep -E '^(rate|latency):' <<<"$out"

for connections in 100 1000; do
    METRICS=$(free_port)
    start_receiver Metrics_Port="$METRICS"
    line=$(load "$connections panels, events" --connections "$connections" --event 1130 \
        --duration "$SECONDS_EACH")
    flushes=$(counter morvel_ring_flushes_total)
    frames=$(counter morvel_ring_flushed_frames_total)
    stop_receiver
    echo "$line"
    awk -v f="$flushes" -v n="$frames" \
        'BEGIN {printf "  %d flushes for %d event frames: %.1f frames per flush\n", f, n, n / f}'
done
