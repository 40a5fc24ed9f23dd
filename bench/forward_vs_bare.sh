#!/bin/bash
# The receiver's forwarding rate against a bare forwarding chain in the same run (bare_forward.c,
# built here with gcc -O2): panels answered with a fixed "ACK" and nothing stored, each frame
# one fixed line to automation-sim, sent and answered before the next. It is what forwarding
# costs at the least on this machine: the same panels (dc09-load) and the same peer share the
# processors with it, so a slow spell of a shared machine lowers both. Run after run, the bare
# chain and the receiver take turns (fresh programs, a fresh data folder and a fresh peer each
# run). Prints each run's lines per second (the lines the peer acknowledged over the whole load,
# with forward_rate_compare.sh's check and the processor time a line, which for the bare chain is
# its own two threads') and the receiver's share of the bare chain's rate in that run, then the
# lowest and median rate of each and the median share.
#
# Usage: bench/forward_vs_bare.sh [--seconds S] [--runs N] [--panels P] BIN
#   BIN          bin folder of a build (morvel, dc09-load, automation-sim)
#   --seconds S  load time of each run (default 20)
#   --runs N     runs of each (default 5)
#   --panels P   panel connections (default 100)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/event_path_lib.sh"
forward_options 1 "$@" || { sed -n '2,17p' "$0" >&2; exit 2; }
BIN=${BUILD_DIRS[0]}
TOOLS=$BIN
BARE="$ROOT/bare_forward"
gcc -O2 -pthread -o "$BARE" "$HERE/bare_forward.c" || exit 1

# The peer, then the bare chain linked to it, in place of the receiver (stopped as it is).
start_bare_forwarder() {
    start_peer
    PORT=$(free_port)
    RECEIVER_LOG=/dev/null
    "$BARE" "$PORT" "$SIM_PORT" &
    RECEIVER=$!
    for _ in $(seq 50); do
        grep -q '^connected' "$SIM_OUT" && (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null &&
            return 0
        sleep 0.1
    done
    echo "the bare forwarding chain did not start" >&2
    exit 1
}

echo "forwarding against the bare chain, $PANELS panels, $SECONDS_EACH s a run, $RUNS runs," \
    "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $BIN"
percent() { awk '{printf "%.0f%%", $1 * 100}'; }
declare -A RATES=([bare]="" [receiver]="")
SHARES=""
for run in $(seq "$RUNS"); do
    bare_line=$(START_FORWARDER=start_bare_forwarder LOAD_OPTIONS=--any-answer forward "$PANELS")
    line=$(forward "$PANELS")
    for l in "$bare_line" "$line"; do [[ $l == *MISMATCH* ]] && FAILED=1; done
    RATES[bare]+="${bare_line%% *} "
    RATES[receiver]+="${line%% *} "
    share=$(awk -v r="${line%% *}" -v b="${bare_line%% *}" 'BEGIN {printf "%.4f", (b > 0 ? r / b : 0)}')
    SHARES+="$share "
    printf "run %-3s %-8s %s\n" "$run" bare "$bare_line"
    printf "run %-3s %-8s %s\n" "$run" receiver "$line"
    printf "run %-3s share of bare %s\n" "$run" "$(percent <<<"$share")"
done
for who in bare receiver; do
    printf "%-8s lowest %d lines/s, median %.0f lines/s\n" \
        $who "$(lowest <<<"${RATES[$who]}")" "$(median <<<"${RATES[$who]}")"
done
echo "receiver's share of the bare chain: median $(median <<<"$SHARES" | percent)," \
    "lowest $(lowest <<<"$SHARES" | percent)"
exit $FAILED
