#!/bin/bash
# The receiver under load on loopback, with store-before-acknowledge: every acknowledged frame
# is in the ring file and its object in the object file before the answer leaves. For each
# case the real program is started headless in a fresh temporary data folder and dc09-load
# holds the connections, each sending frames stop-and-wait; it prints acknowledged frames per
# second and the answer latency (p50, p99).
#
# Usage: bench/receiver_load.sh [BIN_DIR] [SECONDS]
#   BIN_DIR  the build's bin folder with morvel, dc09-load and automation-sim (default build/bin)
#   SECONDS  load time of each case (default 3)
set -u
BIN=$(cd "${1:-build/bin}" && pwd) || exit 2
SECONDS_EACH=${2:-3}
KEY=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
ulimit -n "$(ulimit -Hn)"

# The fresh receiver of each case and the load against it.
. "$(dirname "$0")/receiver_load_lib.sh"

echo "receiver load, $SECONDS_EACH s a case, $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg)"

for mode in clear aes256; do
    if [ $mode = clear ]; then
        settings=()
        frame=()
    else
        settings=(DC9_AES_Mode=3 "DC9_Encoding_Key=hex:$KEY")
        frame=(--aes 256 --key-hex "$KEY")
    fi
    # Link tests: stored, never reported, so the ring never fills.
    for connections in 1 10 100 1000; do
        start_receiver "${settings[@]}"
        load "$mode link tests, $connections connections" --connections $connections \
            --duration "$SECONDS_EACH" "${frame[@]}"
        stop_receiver
    done
    # Events fill the ring until they are reported: 4000 events into an empty ring.
    for connections in 1 10 100 1000; do
        start_receiver "${settings[@]}"
        load "$mode events (4000), $connections connections" --connections $connections \
            --frames $((4000 / connections)) --event 1130 "${frame[@]}"
        stop_receiver
    done
done

# Panels at a realistic pace: latency with many connections, and 2000 connections held.
start_receiver
load "clear link tests, 1000 connections, 10/s each" --connections 1000 --interval 100 \
    --duration "$SECONDS_EACH"
stop_receiver
start_receiver
load "clear link tests, 2000 connections, 1/s each" --connections 2000 --interval 1000 \
    --duration $((SECONDS_EACH + 2))
stop_receiver

# Events without end, reported to the automation software as they come in: the dispatcher's
# pace is the limit once the ring is full.
SIM_PORT=$(free_port)
"$BIN/automation-sim" --listen "$SIM_PORT" >/dev/null 2>&1 &
SIMULATOR=$!
start_receiver Mon_Port_Open=1 Mon_Server=0 Out_IP=127.0.0.1 Mon_Port="$SIM_PORT" \
    Test_Heartbeat_Period=0
sleep 2 # the automation link connects on its own timer
load "clear events reported, 100 connections" --connections 100 --duration "$SECONDS_EACH" \
    --event 1130 --timeout 1000
stop_receiver
