#!/bin/bash
# How much of the forwarding rate depends on where the scheduler puts the dispatcher's thread
# and the automation peer: the forwarding case (panels sending Contact ID events back to back,
# the receiver forwarding them to automation-sim) with both pinned to CPU 0, then with the peer
# on CPU 1, turn by turn. Each line is a wake-up of the peer and one of the dispatcher; on one
# processor each is a switch, across two an interrupt between processors, which a virtual
# machine pays dearly for. The panels and the receiver thread are left to the scheduler.
#
# Usage: bench/forward_placement.sh BIN
#   BIN            bin folder of a build (morvel, dc09-load, automation-sim); 2 CPUs or more
# Environment:
#   SECONDS_EACH   load time of each run (default 10)
#   RUNS           runs of each placement (default 2)
set -u
[ $# -eq 1 ] || { sed -n '2,13p' "$0" >&2; exit 2; }
[ "$(nproc)" -ge 2 ] || { echo "needs 2 CPUs or more" >&2; exit 2; }
BIN=$(cd "$1" && pwd) || exit 2
TOOLS=$BIN
SECONDS_EACH=${SECONDS_EACH:-10}
RUNS=${RUNS:-2}
. "$(dirname "$0")/event_path_lib.sh"

# The dispatcher's thread on CPU 0, the peer on PEER_CPU.
pin() {
    local task dispatcher=""
    for task in /proc/"$RECEIVER"/task/*; do
        [[ $(<"$task/comm") == Monitoring* ]] && dispatcher=${task##*/}
    done
    [ -n "$dispatcher" ] && taskset -pc 0 "$dispatcher" >/dev/null &&
        taskset -pc "$PEER_CPU" "$SIMULATOR" >/dev/null
}

echo "forwarding, 100 panels, $SECONDS_EACH s a run, $(nproc) CPUs, load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$RUNS"); do
    for PEER_CPU in 0 1; do
        line=$(AFTER_START=pin forward 100)
        [[ $line == *MISMATCH* ]] && FAILED=1
        [ $PEER_CPU = 0 ] && where="one CPU" || where="two CPUs"
        printf "run %-3s %-8s %s\n" "$run" "$where" "$line"
    done
done
exit $FAILED
