#!/bin/bash
# The event path of two builds side by side in the same run: panels sending Contact ID events
# back to back while the receiver forwards them to automation-sim (link in client mode, every
# line acknowledged at once), the delay from a frame's answer to its line at light load, and
# clear link tests at 100 connections. Each case runs against a fresh headless receiver; the
# builds take turns. The panels send a frame without answer again (back-pressure: the receiver
# answers no frame while its ring is full of unreported events), so the load goes on for the
# whole time. Prints one table: the lines the peer acknowledged per second over the whole load,
# the frames sent again, and per forwarding case the check that the events acknowledged to the
# panels and the lines acknowledged by the peer differ by at most one ring (4096); the answer
# to line delay from the wall-clock times dc09-load and automation-sim print.
#
# Usage: bench/event_path_compare.sh [--seconds S] BEFORE_BIN AFTER_BIN
#   BEFORE_BIN, AFTER_BIN  bin folders of two builds; morvel comes from each, the load tools
#                          (dc09-load, automation-sim) from AFTER_BIN for both: the same
#                          instruments measure both receivers
#   --seconds S            load time of each forwarding and link test case (default 30; a few
#                          seconds for a quick look)
set -u
SECONDS_EACH=30
if [ "${1:-}" = --seconds ]; then SECONDS_EACH=$2; shift 2; fi
[ $# -ge 2 ] || { sed -n '2,18p' "$0" >&2; exit 2; }
BEFORE=$(cd "$1" && pwd) || exit 2
AFTER=$(cd "$2" && pwd) || exit 2
ulimit -n "$(ulimit -Hn)"
. "$(dirname "$0")/receiver_load_lib.sh"

RING=4096
FAILED=0
TOOLS=$AFTER

# start_peer: automation-sim listening on a free port, its machine lines in $ROOT/sim-N.
start_peer() {
    SIM_OUT=$(mktemp "$ROOT/sim-XXXXXX")
    "$TOOLS/automation-sim" --listen 0 --machine --times >"$SIM_OUT" 2>/dev/null &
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

# forward PANELS: lines/s the peer acknowledged over the whole load (from the start of
# dc09-load to its end), the frames sent again, and the end-to-end check.
forward() {
    local panels=$1 out before after acked lines rate retries start end
    start_linked_receiver
    before=$(peer_lines)
    start=$(date +%s.%N)
    out=$("$TOOLS/dc09-load" --port "$PORT" --connections "$panels" --duration "$SECONDS_EACH" \
        --event 1130 --timeout 250 --retries 1000000)
    end=$(date +%s.%N)
    after=$(peer_lines)
    settle_peer
    lines=$(peer_lines)
    stop_receiver
    stop_peer
    acked=$(sed -n 's/^frames: [0-9]* sent, \([0-9]*\) acknowledged.*/\1/p' <<<"$out")
    retries=$(sed -n 's/^retries: \([0-9]*\) frames sent again.*/\1/p' <<<"$out")
    rate=$(awk -v a="$after" -v b="$before" -v s="$start" -v e="$end" \
        'BEGIN {printf "%d", (a - b) / (e - s)}')
    local check=ok
    if [ -z "$acked" ] || [ $((acked - lines > RING || lines - acked > RING)) = 1 ]; then
        check="MISMATCH"
        FAILED=1
    fi
    echo "$rate lines/s (events acked $acked, lines acked $lines: $check; frames sent again" \
        "$retries)"
}

# answer_to_line: median ms from a frame's answer (read by dc09-load) to its line read by the
# peer, 20 single frames a quarter of a second apart; both times from the wall clock.
answer_to_line() {
    start_linked_receiver
    local before out
    before=$(peer_lines)
    out=$("$TOOLS/dc09-load" --port "$PORT" --connections 1 --frames 20 --interval 250 \
        --event 1130 --answer-times)
    local want=$((before + 20))
    for _ in $(seq 100); do
        [ "$(peer_lines)" -ge "$want" ] && break
        sleep 0.1
    done
    stop_receiver
    stop_peer
    # The k-th answer with the k-th report line: one frame at a time, each a line.
    paste -d' ' \
        <(sed -n 's/^answer .* time=\([0-9.]*\)$/\1/p' <<<"$out") \
        <(grep '^line .*kind=report' "$SIM_OUT" | sed -n 's/.* time=\([0-9.]*\)$/\1/p') |
        awk 'NF == 2 {printf "%.3f\n", ($2 - $1) * 1000}' | sort -g |
        awk '{a[NR]=$1} END {if (NR < 20) {print "MISSING (" NR " of 20 pairs)"; exit}
             printf "%s ms median, %s .. %s (20 frames)\n", a[int((NR+1)/2)], a[1], a[NR]}'
}

link_tests() {
    start_receiver
    BIN=$TOOLS load "" --connections 100 --duration "$SECONDS_EACH" | sed 's/^ *//'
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
