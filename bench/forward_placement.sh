#!/bin/bash
# How much of the forwarding rate depends on where the scheduler puts the dispatcher's thread
# and the automation peer: the forwarding case (panels sending Contact ID events back to back,
# the receiver forwarding them to automation-sim) with both pinned to CPU 0, then with the peer
# on CPU 1, turn by turn. Each line is a wake-up of the peer and one of the dispatcher; on one
# processor each is a switch, across two an interrupt between processors, which a virtual
# machine pays dearly for. The panels and the receiver thread are left to the scheduler.
#
# Usage: bench/forward_placement.sh [--seconds S] [--runs N] BIN
#   BIN          bin folder of a build (morvel, dc09-load, automation-sim); needs 2 CPUs or more
#   --seconds S  load time of each run (default 10)
#   --runs N     runs of each placement (default 2)
set -u
SECONDS_EACH=10
RUNS=2
while [ $# -gt 1 ]; do
    case $1 in
    --seconds) SECONDS_EACH=$2 ;;
    --runs) RUNS=$2 ;;
    *) break ;;
    esac
    shift 2
done
[ $# -eq 1 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
[ "$(nproc)" -ge 2 ] || { echo "needs 2 CPUs or more" >&2; exit 2; }
BIN=$(cd "$1" && pwd) || exit 2
TOOLS=$BIN
. "$(dirname "$0")/event_path_lib.sh"

echo "forwarding, 100 panels, $SECONDS_EACH s a run, $(nproc) CPUs, load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$RUNS"); do
    for peer_cpu in 0 1; do
        start_linked_receiver
        dispatcher=$(ps -L -o tid=,comm= -p "$RECEIVER" | awk '$2 ~ /^Monitoring/ {print $1}')
        taskset -pc 0 "$dispatcher" >/dev/null && taskset -pc "$peer_cpu" "$SIMULATOR" >/dev/null ||
            { echo "taskset failed" >&2; exit 1; }
        before=$(peer_lines)
        start=$(date +%s.%N)
        "$TOOLS/dc09-load" --port "$PORT" --connections 100 --duration "$SECONDS_EACH" \
            --event 1130 --timeout 250 --retries 1000000 >/dev/null
        end=$(date +%s.%N)
        after=$(peer_lines)
        stop_receiver
        stop_peer
        [ $peer_cpu = 0 ] && where="same CPU" || where="two CPUs"
        printf "run %-3s %-9s %s lines/s\n" "$run" "$where" \
            "$(awk -v a="$after" -v b="$before" -v s="$start" -v e="$end" \
                'BEGIN {printf "%d", (a - b) / (e - s)}')"
    done
done
