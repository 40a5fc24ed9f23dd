# Shared by the event path scripts (sourced; it sources receiver_load_lib.sh): automation-sim as
# an automation peer that answers every line at once, a fresh headless receiver linked to it in
# client mode, and the forwarding case. TOOLS is the bin folder of the load tools (dc09-load,
# automation-sim) and SECONDS_EACH the load time of a case, both the caller's; FAILED becomes 1
# when a case's check fails.

ulimit -n "$(ulimit -Hn)"
. "$(dirname "${BASH_SOURCE[0]}")/receiver_load_lib.sh"

RING=4096 # the ring's slots: how far the panels' and the peer's counts may differ
FAILED=0

# forward_options COUNT ARG...: the forwarding scripts' options (--seconds S, --runs N,
# --panels P: 20, 5 and 100 when not given) into SECONDS_EACH, RUNS and PANELS, and the COUNT bin
# folders after them, made absolute, into BUILD_DIRS. Fails when the arguments do not fit.
forward_options() {
    local count=$1 dir
    shift
    SECONDS_EACH=20 RUNS=5 PANELS=100
    while [ $# -gt "$count" ]; do
        case $1 in
        --seconds) SECONDS_EACH=$2 ;;
        --runs) RUNS=$2 ;;
        --panels) PANELS=$2 ;;
        *) break ;;
        esac
        shift 2
    done
    [ $# -eq "$count" ] || return 1
    BUILD_DIRS=()
    for dir in "$@"; do BUILD_DIRS+=("$(cd "$dir" && pwd)") || return 1; done
}

# start_peer: automation-sim listening on a free port, its machine lines in $ROOT/sim-N.
start_peer() {
    SIM_OUT=$(mktemp "$ROOT/sim-XXXXXX")
    "$TOOLS/automation-sim" --listen 0 --machine --times >"$SIM_OUT" 2>/dev/null &
    SIMULATOR=$!
    for _ in $(seq 100); do
        SIM_PORT=$(sed -n 's/^ready .* port=\([0-9]*\).*/\1/p' "$SIM_OUT")
        [ -n "$SIM_PORT" ] && return 0
        sleep 0.1
    done
    echo "automation-sim did not start" >&2
    exit 1
}

stop_peer() {
    kill -TERM "$SIMULATOR" 2>/dev/null && wait "$SIMULATOR" 2>/dev/null
    SIMULATOR=""
}

# The lines the peer has acknowledged so far.
peer_lines() { grep -c '^line .*answer=ack' "$SIM_OUT"; }

# Waits until the peer's count stays the same for 2 s (the backlog is through).
settle_peer() {
    local last=-1 now
    now=$(peer_lines)
    while [ "$now" != "$last" ]; do
        last=$now
        sleep 2
        now=$(peer_lines)
    done
}

start_linked_receiver() {
    start_peer
    start_receiver Mon_Port_Open=1 Mon_Server=0 Out_IP=127.0.0.1 Mon_Port="$SIM_PORT" \
        Test_Heartbeat_Period=0
    for _ in $(seq 100); do
        grep -q '^connected' "$SIM_OUT" && break
        sleep 0.1
    done
    sleep 1.5 # the link timer confirms the connection at its next tick
}

# The receiver's processor time so far, all its threads, user and system, in clock ticks
# (/proc/PID/stat's utime and stime, counted after the command name, which ends with ") ").
receiver_ticks() { sed 's/.*) //' "/proc/$RECEIVER/stat" | awk '{print $12 + $13}'; }

# forward PANELS: lines/s the peer acknowledged over the whole load (from the start of
# dc09-load to its end), the frames sent again, the end-to-end check, and the receiver's
# processor time per line over the load (all its threads: taking the events in, storing and
# forwarding them). Where the scheduler puts the threads moves the rate a great deal on a small
# machine and the processor time much less, so the two builds' own costs show in it. AFTER_START,
# when set, is a command run once the receiver and the peer are up, before the load. START_FORWARDER,
# when set, is the command that starts the peer and what forwards to it in place of the receiver
# (it sets RECEIVER to that program's process id), and LOAD_OPTIONS more options of dc09-load.
forward() {
    local panels=$1 out before after acked lines rate retries start end ticks cpu
    ${START_FORWARDER:-start_linked_receiver}
    if [ -n "${AFTER_START:-}" ]; then $AFTER_START || exit 1; fi
    before=$(peer_lines)
    ticks=$(receiver_ticks)
    start=$(date +%s.%N)
    out=$("$TOOLS/dc09-load" --port "$PORT" --connections "$panels" --duration "$SECONDS_EACH" \
        --event 1130 --timeout 250 --retries 1000000 ${LOAD_OPTIONS:-})
    end=$(date +%s.%N)
    after=$(peer_lines)
    ticks=$(($(receiver_ticks) - ticks))
    settle_peer
    lines=$(peer_lines)
    stop_receiver
    stop_peer
    acked=$(sed -n 's/^frames: [0-9]* sent, \([0-9]*\) acknowledged.*/\1/p' <<<"$out")
    retries=$(sed -n 's/^retries: \([0-9]*\) frames sent again.*/\1/p' <<<"$out")
    rate=$(awk -v a="$after" -v b="$before" -v s="$start" -v e="$end" \
        'BEGIN {printf "%d", (a - b) / (e - s)}')
    local check=ok
    if [ -z "$acked" ] || [ $((acked - lines > RING || lines - acked > RING)) = 1 ]; then
        check="MISMATCH"
        FAILED=1
        # What tells which count is off: the panels' whole account, the peer's connections
        # and the receiver's own counts (its log).
        { echo "MISMATCH: dc09-load said:"; echo "$out"
          echo "peer connections: $(grep -c '^connected' "$SIM_OUT")"
          echo "receiver log, last lines:"; grep -v "store is full\|takes events again" "$RECEIVER_LOG" | tail -20
        } >&2
    fi
    cpu=$(awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" -v n=$((after - before)) \
        'BEGIN {printf "%.1f", (n > 0 ? t * 1e6 / hz / n : 0)}')
    echo "$rate lines/s (events acked $acked, lines acked $lines: $check; frames sent again" \
        "$retries; receiver CPU $cpu us a line)"
}
