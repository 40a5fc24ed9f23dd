#!/bin/bash
# Answer latency while the operator watches: 1000 panels each sending a Contact ID event ten
# times a second, with the event list and the object list open and refreshing (offscreen), for
# each build given, in the same run. One line of figures per build (see receiver_load_lib.sh).
#
# Usage: bench/receiver_lists_load.sh [SECONDS] BIN_DIR...
#   SECONDS  load time of each case (default 10)
#   BIN_DIR  a build's bin folder with morvel and dc09-load (default build/bin), e.g. the
#            baseline's first and this build's second
set -u
SECONDS_EACH=${1:-10}
shift || true
[ $# -eq 0 ] && set -- build/bin
ulimit -n "$(ulimit -Hn)"

. "$(dirname "$0")/receiver_load_lib.sh"

echo "receiver with both lists open, $SECONDS_EACH s a case, $(nproc) CPUs," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
export MORVEL_OPEN_LISTS=1
for dir in "$@"; do
    BIN=$(cd "$dir" && pwd) || exit 2
    start_receiver
    load "$dir: events, 1000 connections, 10/s each" --connections 1000 --interval 100 \
        --event 1130 --duration "$SECONDS_EACH"
    stop_receiver
done
