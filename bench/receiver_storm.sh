#!/bin/bash
# A reconnection storm: panels (distinct accounts) come back all at once after a network outage;
# each connects, sends a link test and 3 events, and closes once they are answered. For each
# build a fresh headless receiver takes the storm; printed: when the last frame was
# acknowledged (from the first connect), the connections the receiver refused (from its log:
# the refusals logged one by one and those counted in its count lines), the lines it logged
# from the storm until its count lines have come (11 s after), and what the load tool saw.
#
# Usage: bench/receiver_storm.sh LOAD_BIN RECEIVER_BIN... [-- CONNECTIONS]
#   LOAD_BIN      bin folder whose dc09-load plays the panels (it needs --storm)
#   RECEIVER_BIN  bin folders of the builds whose morvel takes the storm, in turn
#   CONNECTIONS   panels (default 10000)
set -u
[ $# -ge 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
LOAD=$(cd "$1" && pwd) || exit 2
shift
BUILDS=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do BUILDS+=("$(cd "$1" && pwd)") || exit 2; shift; done
[ "${1:-}" = "--" ] && shift
CONNECTIONS=${1:-10000}
ulimit -n "$(ulimit -Hn)"

# The fresh receiver of each case.
. "$(dirname "$0")/receiver_load_lib.sh"

echo "storm: $CONNECTIONS panels, a link test and 3 events each, $(nproc) CPUs," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg), listen backlog limit" \
    "$(cat /proc/sys/net/core/somaxconn)"
for BIN in "${BUILDS[@]}"; do
    start_receiver
    before=$(wc -l <"$RECEIVER_LOG")
    out=$("$LOAD/dc09-load" --port "$PORT" --storm --connections "$CONNECTIONS" --frames 4 \
        --event 1130 --connect-batch "$CONNECTIONS" --timeout 30000 --retries 100)
    sleep 11 # the count lines of the last window
    lines=$(tail -n +"$((before + 1))" "$RECEIVER_LOG")
    stop_receiver
    one_by_one=$(grep -c "connection slots are in use\." <<<"$lines")
    counted=$(sed -n 's/^.*  \([0-9]*\) connections refused in the last 10 s.*/\1/p' <<<"$lines" |
        awk '{n += $1} END {print n + 0}')
    echo "$BIN"
    echo "  $(grep '^storm:' <<<"$out")"
    echo "  refused connections: $((one_by_one + counted)); log lines: $(grep -c . <<<"$lines")"
    grep -E '^(connections|frames|retries):' <<<"$out" | sed 's/^/  /'
    grep -v "connection slots are in use\." <<<"$lines" | sed 's/^/  log: /' | head -20
done
