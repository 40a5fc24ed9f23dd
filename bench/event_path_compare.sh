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
. "$(dirname "$0")/event_path_lib.sh"
TOOLS=$AFTER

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
