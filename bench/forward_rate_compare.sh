#!/bin/bash
# The forwarding rate of two builds, run after run in the same session: panels sending Contact
# ID events back to back while the receiver forwards them to automation-sim (link in client
# mode, every line acknowledged at once). Each run starts a fresh headless receiver with a
# fresh data folder and a fresh peer; the builds take turns, so that a busy spell of a shared
# machine falls on both. Prints each run's lines per second (the lines the peer acknowledged
# over the whole load), the frames sent again, the end-to-end check (events acknowledged to
# the panels and lines acknowledged by the peer differ by at most one ring) and the receiver's
# processor time per line, then the lowest and the median rate and the median processor time of
# each build.
#
# Usage: bench/forward_rate_compare.sh [--seconds S] [--runs N] [--panels P] BEFORE_BIN AFTER_BIN
#   BEFORE_BIN, AFTER_BIN  bin folders of two builds; morvel and the load tools (dc09-load,
#                          automation-sim) come from each: the peer's own speed is part of
#                          the rate
#   --seconds S            load time of each run (default 20)
#   --runs N               runs of each build (default 5)
#   --panels P             panel connections (default 100)
set -u
. "$(dirname "$0")/event_path_lib.sh"
forward_options 2 "$@" || { sed -n '2,18p' "$0" >&2; exit 2; }
BEFORE=${BUILD_DIRS[0]}
AFTER=${BUILD_DIRS[1]}

echo "forwarding, $PANELS panels, $SECONDS_EACH s a run, $RUNS runs a build, $(nproc) CPUs," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "before: $BEFORE"
echo "after:  $AFTER"
declare -A RATES=([before]="" [after]="") CPUS=([before]="" [after]="")
for run in $(seq "$RUNS"); do
    for build in before after; do
        if [ $build = before ]; then BIN=$BEFORE; else BIN=$AFTER; fi
        TOOLS=$BIN
        line=$(forward "$PANELS")
        RATES[$build]+="${line%% *} "
        cpu=${line##*receiver CPU }
        CPUS[$build]+="${cpu%% *} "
        # forward runs in a subshell here: its check is read from its line.
        [[ $line == *MISMATCH* ]] && FAILED=1
        printf "run %-3s %-6s %s\n" "$run" "$build" "$line"
    done
done
for build in before after; do
    printf "%-6s lowest %d lines/s, median %.0f lines/s, median receiver CPU %s us a line\n" \
        $build "$(lowest <<<"${RATES[$build]}")" "$(median <<<"${RATES[$build]}")" \
        "$(median <<<"${CPUS[$build]}")"
done
exit $FAILED
