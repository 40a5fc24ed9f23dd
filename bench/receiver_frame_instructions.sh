#!/bin/bash
# The receiver thread's instructions per frame, counted by callgrind, for two builds: a figure
# that a shared, noisy machine moves by a few percent, where it moves frames per second by tens. Each build runs
# headless under callgrind twice, taking 100 and then 400 frames on each of 10 connections from
# dc09-load. Only the receiver thread's passes over its ready sockets are counted (from entry to
# exit of Panel_Poller::Poll: the reads, decoding, storing, the flush and the answers): the
# other threads and the timers run by time, not by frame, so they would move the figure with
# the machine's speed under valgrind. The difference of the two totals over the 3000 frames
# between them leaves each connection's first and last pass out. User space only: the system
# calls per frame are counted by `perf trace -s`.
#
# Usage: bench/receiver_frame_instructions.sh BEFORE_BIN AFTER_BIN [DC09-LOAD-OPTION...]
#   BEFORE_BIN, AFTER_BIN  bin folders of two builds (morvel from each, dc09-load from AFTER_BIN)
#   DC09-LOAD-OPTION       what the frames are, e.g. --event 1130 (default: clear link tests)
#   RECEIVER_SETTINGS      (environment) more receiver settings, e.g. for encrypted frames:
#                          RECEIVER_SETTINGS="DC9_AES_Mode=3 DC9_Encoding_Key=hex:KEY" with
#                          --aes 256 --key-hex KEY --timestamp
#   KEEP_PROFILES          (environment) a folder that keeps each build's callgrind output of
#                          the longer run, for callgrind_annotate (before.callgrind, after.callgrind)
set -u
[ $# -ge 2 ] || { sed -n '2,20p' "$0" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 2; }
BEFORE=$(cd "$1" && pwd) || exit 2
AFTER=$(cd "$2" && pwd) || exit 2
shift 2
. "$(dirname "$0")/receiver_load_lib.sh"

CONNECTIONS=10
FEW=100
MANY=400

# instructions FRAMES: the receiver thread's instructions in its passes, FRAMES per connection.
instructions() {
    local frames=$1 case_dir out
    case_dir=$(mktemp -d "$ROOT/case-XXXXXX")
    mkdir -m 700 "$case_dir/run"
    export XDG_DATA_HOME="$case_dir/data" XDG_RUNTIME_DIR="$case_dir/run"
    PORT=$(free_port)
    # shellcheck disable=SC2086 # the settings are words
    "$BIN/morvel" --set DC9_Port_Enable=1 DC9_Port="$PORT" DC9_Conn_Timeout=600 \
        ${RECEIVER_SETTINGS:-} >/dev/null ||
        { echo "morvel --set failed" >&2; exit 1; }
    valgrind --tool=callgrind --callgrind-out-file="$case_dir/callgrind.out" \
        --collect-atstart=no --toggle-collect='Panel_Poller::Poll()' \
        "$BIN/morvel" --headless >"$case_dir/log" 2>&1 &
    RECEIVER=$!
    for _ in $(seq 600); do
        grep -qs "Port $PORT is open." "$case_dir/log" && break
        sleep 0.1
    done
    out=$("$AFTER/dc09-load" --port "$PORT" --connections "$CONNECTIONS" --frames "$frames" \
        --timeout 5000 "${LOAD_OPTIONS[@]}")
    grep -q "^frames: $((frames * CONNECTIONS)) sent, $((frames * CONNECTIONS)) acknowledged" \
        <<<"$out" || { echo "not every frame was acknowledged: $out" >&2; exit 1; }
    stop_receiver
    sed -n 's/^summary: \([0-9]*\)/\1/p' "$case_dir/callgrind.out"
    if [ -n "${KEEP_PROFILES:-}" ] && [ "$frames" = "$MANY" ]; then
        mkdir -p "$KEEP_PROFILES" &&
            cp "$case_dir/callgrind.out" "$KEEP_PROFILES/$LABEL.callgrind"
    fi
}

LOAD_OPTIONS=("$@")
echo "receiver thread instructions per frame (user space, callgrind), $CONNECTIONS connections," \
    "frames: ${LOAD_OPTIONS[*]:-clear link tests}"
for LABEL in before after; do
    [ "$LABEL" = before ] && BIN=$BEFORE || BIN=$AFTER
    few=$(instructions $FEW)
    many=$(instructions $MANY)
    echo "$BIN: $(( (many - few) / ((MANY - FEW) * CONNECTIONS) )) instructions per frame"
done
