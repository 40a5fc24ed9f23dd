#!/bin/bash
# The event path of two builds side by side in the same run: panels sending Contact ID events
# back to back while the receiver forwards them to automation-sim (link in client mode, every
# line acknowledged at once), the delay from a frame's answer to its line at light load, and
# clear link tests at 100 connections. Each case runs against a fresh headless receiver; the
# builds take turns. Prints one table; checks per forwarding case that the events acknowledged
# to the panels and the lines acknowledged by the peer differ by at most one ring (4096).
#
# Usage: bench/event_path_compare.sh [--seconds S] BEFORE_BIN AFTER_BIN
#   BEFORE_BIN, AFTER_BIN  bin folders of two builds (morvel, dc09-load, dc09-send,
#                          automation-sim in each)
#   --seconds S            load time of each forwarding and link test case (default 30; a few
#                          seconds for a quick look)
set -u
SECONDS_EACH=30
if [ "${1:-}" = --seconds ]; then SECONDS_EACH=$2; shift 2; fi
[ $# -ge 2 ] || { sed -n '2,14p' "$0" >&2; exit 2; }
BEFORE=$(cd "$1" && pwd) || exit 2
AFTER=$(cd "$2" && pwd) || exit 2
ulimit -n "$(ulimit -Hn)"
. "$(dirname "$0")/receiver_load_lib.sh"

RING=4096
FAILED=0

# start_peer: automation-sim listening on a free port, its machine lines in $ROOT/sim-N.
start_peer() {
    SIM_OUT=$(mktemp "$ROOT/sim-XXXXXX")
    "$BIN/automation-sim" --listen 0 --machine >"$SIM_OUT" 2>/dev/null &
    SIMULATOR=$!
    for _ in $(seq 100); do
        SIM_PORT=$(sed -n 's/^ready .* port=\([0-9]*\).*/\1/p' "$SIM_OUT")
        [ -n "$SIM_PORT" ] && return 0
        sleep 0.1
    done
    echo "automation-sim did not start" >&2
    exit 1
}

stop_peer() {
    kill -TERM "$SIMULATOR" 2>/dev/null && wait "$SIMULATOR" 2>/dev/null
    SIMULATOR=""
}

# The lines the peer has acknowledged so far.
peer_lines() { grep -c '^line .*answer=ack' "$SIM_OUT"; }

# Waits until the peer's count stays the same for 2 s (the backlog is through).
settle_peer() {
    local last=-1 now
    now=$(peer_lines)
    while [ "$now" != "$last" ]; do
        last=$now
        sleep 2
        now=$(peer_lines)
    done
}

start_linked_receiver() {
    start_peer
    start_receiver Mon_Port_Open=1 Mon_Server=0 Out_IP=127.0.0.1 Mon_Port="$SIM_PORT" \
        Test_Heartbeat_Period=0
    for _ in $(seq 100); do
        grep -q '^connected' "$SIM_OUT" && break
        sleep 0.1
    done
    sleep 1.5 # the link timer confirms the connection at its next tick
}

# forward PANELS: lines/s the peer acknowledged during the load, and the end-to-end check.
forward() {
    local panels=$1 out before after acked lines rate
    start_linked_receiver
    before=$(peer_lines)
    out=$("$BIN/dc09-load" --port "$PORT" --connections "$panels" --duration "$SECONDS_EACH" \
        --event 1130)
    after=$(peer_lines)
    settle_peer
    lines=$(peer_lines)
    stop_receiver
    stop_peer
    acked=$(sed -n 's/^frames: [0-9]* sent, \([0-9]*\) acknowledged.*/\1/p' <<<"$out")
    rate=$(awk -v a="$after" -v b="$before" -v s="$SECONDS_EACH" 'BEGIN {printf "%d", (a - b) / s}')
    local check=ok
    if [ -z "$acked" ] || [ $((acked - lines > RING || lines - acked > RING)) = 1 ]; then
        check="MISMATCH"
        FAILED=1
    fi
    echo "$rate lines/s (events acked $acked, lines acked $lines: $check)"
}

# answer_to_line: median ms from a frame's answer (dc09-send returned) to its line at the
# peer, 20 single frames a quarter of a second apart.
answer_to_line() {
    start_linked_receiver
    local delays=""
    for i in $(seq 20); do
        local count start end
        count=$(peer_lines)
        "$BIN/dc09-send" --port "$PORT" --event 1130 --zone "$(printf %03d "$i")" >/dev/null 2>&1
        start=$(date +%s.%N)
        while [ "$(peer_lines)" = "$count" ]; do :; done
        end=$(date +%s.%N)
        delays+="$(awk -v a="$end" -v b="$start" 'BEGIN {printf "%.1f", (a - b) * 1000}') "
        sleep 0.25
    done
    stop_receiver
    stop_peer
    echo "$delays" | tr ' ' '\n' | grep . | sort -n |
        awk '{a[NR]=$1} END {printf "%s ms median (file polling adds ~1 ms)\n", a[int((NR+1)/2)]}'
}

link_tests() {
    start_receiver
    load "" --connections 100 --duration "$SECONDS_EACH" | sed 's/^ *//'
    stop_receiver
}

echo "event path, $SECONDS_EACH s a load case, $(nproc) CPUs, load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "before: $BEFORE"
echo "after:  $AFTER"
for case in "forward 100" "forward 1000" answer_to_line link_tests; do
    for build in before after; do
        if [ $build = before ]; then BIN=$BEFORE; else BIN=$AFTER; fi
        printf "%-16s %-6s %s\n" "${case/forward/lines\/s,}" "$build" "$($case)"
    done
done
exit $FAILED
