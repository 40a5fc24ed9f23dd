#!/bin/bash
# Link tests over UDP against link tests over TCP, in the same run on the same machine: TCP from
# 100 connections and UDP from 100 senders (one socket each, stop-and-wait, an unanswered
# datagram sent again after 1 s), each case against a fresh headless receiver, the two taking
# turns so that a change in the machine's load falls on both alike. Prints each round's figures,
# the median rate of each, and the UDP/TCP ratio of the medians and the median of the rounds'
# own ratios.
#
# Usage: bench/receiver_udp_compare.sh BIN [ROUNDS] [SECONDS] [PANELS]
#   BIN      the build's bin folder (morvel and dc09-load)
#   ROUNDS   turns of each (default 5)
#   SECONDS  load time of each case (default 5)
#   PANELS   TCP connections and UDP senders (default 100)
set -u
[ $# -ge 1 ] || { sed -n '2,13p' "$0" >&2; exit 2; }
BIN=$(cd "$1" && pwd) || exit 2
ROUNDS=${2:-5}
SECONDS_EACH=${3:-5}
PANELS=${4:-100}
ulimit -n "$(ulimit -Hn)"

# The fresh receiver of each case and the load against it.
. "$(dirname "$0")/receiver_load_lib.sh"

echo "link tests, $PANELS panels, $SECONDS_EACH s a case, $ROUNDS rounds," \
    "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"
# One case: a fresh receiver and link tests over TCP or UDP against it.
run_case() {
    local options=()
    [ "$2" = UDP ] && options=(--udp)
    start_receiver
    CASE_LINE=$(load "round $1 $2" --connections "$PANELS" --duration "$SECONDS_EACH" \
        "${options[@]}")
    stop_receiver
}
compare_rounds "$ROUNDS" TCP UDP
