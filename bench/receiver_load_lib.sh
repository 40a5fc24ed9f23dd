# Shared by the receiver load scripts (sourced): a fresh headless receiver per case, each in a
# temporary data folder of its own, and dc09-load against it with one line of figures. BIN is the
# build's bin folder with morvel and dc09-load; it may change between cases. SERVER_CPUS and
# LOAD_CPUS, when set (a CPU list, as taskset takes), keep the receiver and dc09-load on those
# CPUs.

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/morvel-bench-XXXXXX")
# Prefixes, not functions: a program started in the background keeps its own process id.
SERVER_ON=()
[ -n "${SERVER_CPUS:-}" ] && SERVER_ON=(taskset -c "$SERVER_CPUS")
LOAD_ON=()
[ -n "${LOAD_CPUS:-}" ] && LOAD_ON=(taskset -c "$LOAD_CPUS")
RECEIVER=""
SIMULATOR=""
cleanup() {
    [ -n "$RECEIVER" ] && kill -TERM "$RECEIVER" 2>/dev/null && wait "$RECEIVER" 2>/dev/null
    [ -n "$SIMULATOR" ] && kill -TERM "$SIMULATOR" 2>/dev/null && wait "$SIMULATOR" 2>/dev/null
    rm -rf "$ROOT"
}
trap cleanup EXIT

# A port free for TCP and for UDP: the receiver port takes both.
free_port() {
    python3 -c '
import socket
while True:
    s = socket.socket(); s.bind(("127.0.0.1", 0)); port = s.getsockname()[1]
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        u.bind(("127.0.0.1", port))
    except OSError:
        continue
    print(port)
    break'
}

# start_receiver SETTING...: a fresh data folder, the receiver port open, the program running;
# its log (standard output) in RECEIVER_LOG.
start_receiver() {
    local case_dir
    case_dir=$(mktemp -d "$ROOT/case-XXXXXX")
    mkdir -m 700 "$case_dir/run"
    export XDG_DATA_HOME="$case_dir/data" XDG_RUNTIME_DIR="$case_dir/run"
    PORT=$(free_port)
    "$BIN/morvel" --set DC9_Port_Enable=1 DC9_Port="$PORT" DC9_Conn_Timeout=600 "$@" >/dev/null ||
        { echo "morvel --set failed" >&2; exit 1; }
    RECEIVER_LOG="$case_dir/log"
    "${SERVER_ON[@]}" "$BIN/morvel" --headless >"$RECEIVER_LOG" 2>&1 &
    RECEIVER=$!
    for _ in $(seq 200); do
        grep -qs "Port $PORT is open." "$case_dir/log" && return 0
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
    out=$("${LOAD_ON[@]}" "$BIN/dc09-load" --port "$PORT" "$@")
    local rate p50 p99 errors held
    rate=$(sed -n 's/^rate: \([0-9]*\) .*/\1/p' <<<"$out")
    p50=$(sed -n 's/^latency: p50 \([0-9.]*\) ms.*/\1/p' <<<"$out")
    p99=$(sed -n 's/.* p99 \([0-9.]*\) ms.*/\1/p' <<<"$out")
    errors=$(sed -n 's/^frames: .* acknowledged, \([0-9]*\) refused (NAK\/DUH), \([0-9]*\) without answer, \([0-9]*\) broken.*/\1+\2+\3/p' <<<"$out")
    held=$(sed -n 's/.* \([0-9]*\) held at the end.*/\1/p' <<<"$out")
    printf "%-44s %8s ack/s  p50 %7s ms  p99 %7s ms  errors %s  held %s\n" \
        "$label" "$rate" "$p50" "$p99" "$((errors))" "$held"
}

# median <<<"N N N...": the median of the numbers.
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
# lowest <<<"N N N...": the smallest of the numbers.
lowest() { tr ' ' '\n' | grep . | sort -g | head -1; }

# compare_rounds ROUNDS A B: ROUNDS turns of the cases A and B, one right after the other, so
# that a change in the machine's load falls on both alike; each by run_case ROUND CASE (the
# caller's: a fresh receiver, one load line in CASE_LINE). Prints each line, the median rate of
# each case, the ratio B/A of the medians and the median of the rounds' own B/A ratios.
compare_rounds() {
    local rounds=$1 a=$2 b=$3 round name rate a_rate="" rates_a="" rates_b="" ratios=""
    for round in $(seq "$rounds"); do
        for name in "$a" "$b"; do
            run_case "$round" "$name"
            echo "$CASE_LINE"
            rate=$(sed -n 's/.* \([0-9][0-9]*\) ack\/s.*/\1/p' <<<"$CASE_LINE")
            if [ "$name" = "$a" ]; then a_rate=$rate rates_a+="$rate "; else rates_b+="$rate "; fi
        done
        ratios+="$(awk -v x="$rate" -v y="$a_rate" 'BEGIN {printf "%.4f", x / y}') "
    done
    local a_median b_median
    a_median=$(median <<<"$rates_a")
    b_median=$(median <<<"$rates_b")
    echo "median: $a $a_median ack/s, $b $b_median ack/s," \
        "$b/$a $(awk -v x="$b_median" -v y="$a_median" 'BEGIN {printf "%.3f", x / y}')"
    echo "rounds' $b/$a: $ratios(median $(median <<<"$ratios"))"
}
