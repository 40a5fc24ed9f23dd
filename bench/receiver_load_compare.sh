#!/bin/bash
# Two builds of the receiver side by side on the same machine in the same run: link tests, clear
# or AES-256 encrypted (or the frames the options after MODE ask dc09-load for), at 100
# connections, frames arriving whole, each case against a fresh headless receiver; the
# builds take turns, so that a change in the machine's load falls on both alike. Prints each
# round's figures, per build the median rate, the ratio of the medians, and the median of the
# rounds' own after/before ratios (each round's two cases ran back to back, under the same load).
#
# Usage: bench/receiver_load_compare.sh BEFORE_BIN AFTER_BIN [ROUNDS] [SECONDS] [CONNECTIONS] [MODE]
#                                      [DC09-LOAD OPTION...]
#   BEFORE_BIN, AFTER_BIN  bin folders of two builds (morvel and dc09-load in each)
#   ROUNDS                 turns of each build (default 5)
#   SECONDS                load time of each case (default 5)
#   CONNECTIONS            panel connections (default 100)
#   MODE                   clear (default) or aes256: encrypted link tests, each stamped with
#                          the sending time (--timestamp, which every dc09-load build knows)
#   DC09-LOAD OPTION...    the frames sent, e.g. --event 1130 (default: link tests)
set -u
[ $# -ge 2 ] || { sed -n '2,16p' "$0" >&2; exit 2; }
BEFORE=$(cd "$1" && pwd) || exit 2
AFTER=$(cd "$2" && pwd) || exit 2
ROUNDS=${3:-5}
SECONDS_EACH=${4:-5}
CONNECTIONS=${5:-100}
MODE=${6:-clear}
KEY=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
case $MODE in
clear) settings=() frame=() ;;
aes256)
    settings=(DC9_AES_Mode=3 "DC9_Encoding_Key=hex:$KEY")
    frame=(--aes 256 --key-hex "$KEY" --timestamp)
    ;;
*) echo "MODE is clear or aes256, not $MODE" >&2; exit 2 ;;
esac
FRAMES=("${@:7}")
ulimit -n "$(ulimit -Hn)"

# The fresh receiver of each case and the load against it.
. "$(dirname "$0")/receiver_load_lib.sh"

echo "$MODE ${FRAMES[*]:-link tests}, $CONNECTIONS connections, $SECONDS_EACH s a case, $ROUNDS rounds," \
    "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "before: $BEFORE"
echo "after:  $AFTER"
# One case: a fresh receiver of the build and the load against it.
run_case() {
    if [ "$2" = before ]; then BIN=$BEFORE; else BIN=$AFTER; fi
    start_receiver "${settings[@]}"
    CASE_LINE=$(load "round $1 $2" --connections "$CONNECTIONS" --duration "$SECONDS_EACH" \
        "${frame[@]}" "${FRAMES[@]}")
    stop_receiver
}
compare_rounds "$ROUNDS" before after
