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

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/morvel-bench-XXXXXX")
RECEIVER=""
SIMULATOR=""
cleanup() {
    [ -n "$RECEIVER" ] && kill -TERM "$RECEIVER" 2>/dev/null && wait "$RECEIVER" 2>/dev/null
    [ -n "$SIMULATOR" ] && kill -TERM "$SIMULATOR" 2>/dev/null && wait "$SIMULATOR" 2>/dev/null
    rm -rf "$ROOT"
}
trap cleanup EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# start_receiver SETTING...: a fresh data folder, the receiver port open, the program running.
start_receiver() {
    local case_dir
    case_dir=$(mktemp -d "$ROOT/case-XXXXXX")
    mkdir -m 700 "$case_dir/run"
    export XDG_DATA_HOME="$case_dir/data" XDG_RUNTIME_DIR="$case_dir/run"
    PORT=$(free_port)
    "$BIN/morvel" --set DC9_Port_Enable=1 DC9_Port="$PORT" DC9_Conn_Timeout=600 "$@" >/dev/null ||
        { echo "morvel --set failed" >&2; exit 1; }
    "$BIN/morvel" --headless >"$case_dir/log" 2>&1 &
    RECEIVER=$!
    for _ in $(seq 200); do
        grep -q "Port $PORT is open." "$case_dir/log" && return 0
        sleep 0.1
    done
    echo "the receiver port did not open:" >&2
    cat "$case_dir/log" >&2
    exit 1
}

stop_receiver() {
    kill -TERM "$RECEIVER" && wait "$RECEIVER"
    RECEIVER=""
}

# load LABEL DC09-LOAD-OPTION...: one line of figures.
load() {
    local label=$1 out
    shift
    out=$("$BIN/dc09-load" --port "$PORT" "$@")
    local rate p50 p99 errors held
    rate=$(sed -n 's/^rate: \([0-9]*\) .*/\1/p' <<<"$out")
    p50=$(sed -n 's/^latency: p50 \([0-9.]*\) ms.*/\1/p' <<<"$out")
    p99=$(sed -n 's/.* p99 \([0-9.]*\) ms.*/\1/p' <<<"$out")
    errors=$(sed -n 's/^frames: .* acknowledged, \([0-9]*\) refused (NAK\/DUH), \([0-9]*\) without answer, \([0-9]*\) broken.*/\1+\2+\3/p' <<<"$out")
    held=$(sed -n 's/.* \([0-9]*\) held at the end.*/\1/p' <<<"$out")
    printf "%-44s %8s ack/s  p50 %7s ms  p99 %7s ms  errors %s  held %s\n" \
        "$label" "$rate" "$p50" "$p99" "$((errors))" "$held"
}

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
