#!/bin/bash
# The receiver against a bare answerer on the same machine in the same run: one thread, epoll,
# the same fixed "ACK" for every read, no decoding, no storage (bare_ack.c, built here with
# gcc -O2) — what answering costs at the least here. dc09-load sends stop-and-wait frames to
# each in turn, case by case: link tests, clear and AES-128 (stamped with the sending time), at
# 1, 10, 100 and 1000 connections, and events (Contact ID 1130, automation output off, so each
# is flushed before its answer) at 100 connections. Each receiver case runs against a fresh
# headless morvel. The bare answerer answers encrypted frames with its clear "ACK", which
# dc09-load takes unchecked (--any-answer); the receiver's "*ACK" is deciphered and checked, so
# the client does a little more per frame in the receiver's AES cases, little with the key
# context dc09-load keeps per key (a dc09-load that sets a key up for every answer, as older
# builds' do, adds more to the machine the receiver shares than the receiver's own work on the
# frame: put a build with the newer dc09-load first).
# Several builds may be given (a build before a change and after it): they take turns with the
# bare answerer within each round, so a change in the machine's load falls on all alike.
# On two CPUs or more the answerer under test (bare or morvel) runs on CPU 0 and dc09-load on the
# others: left to the scheduler, the two meet on one CPU in some rounds and not in others, and
# one case's rate moves by up to half from round to round (the bare answerer's too).
#
# Prints per build the share of the bare answerer's rate (median over the rounds of each
# round's ratio), the p99 latency at the most connections against the bare answerer's, and the
# events' rate against the bare answerer's link tests at 100 connections.
#
# Usage: bench/receiver_vs_bare.sh BIN [BIN...]
#   BIN              bin folder of a build (morvel and dc09-load); the dc09-load of the first
#                    that knows --any-answer loads every case
# Environment:
#   BARE_ACK_C       the bare answerer's source (default: ../shared/bench/bare_ack.c beside
#                    the repository)
#   ROUNDS           rounds (default 3)
#   SECONDS_EACH     load time of each case (default 3)
#   CONNECTIONS      connection counts of the link tests (default "1 10 100 1000")
#   EVENT_CONNECTIONS  connections of the events case (default 100)
#   SERVER_CPUS, LOAD_CPUS  CPU lists (taskset's) of the answerer and of dc09-load (defaults 0
#                    and the rest); both set empty, the scheduler places them
set -u
[ $# -ge 1 ] || { sed -n '2,35p' "$0" >&2; exit 2; }
HERE=$(cd "$(dirname "$0")" && pwd)
BINS=()
for bin in "$@"; do BINS+=("$(cd "$bin" && pwd)") || exit 2; done
BARE_ACK_C=${BARE_ACK_C:-$HERE/../../shared/bench/bare_ack.c}
[ -f "$BARE_ACK_C" ] || { echo "no bare answerer source at $BARE_ACK_C (set BARE_ACK_C)" >&2; exit 2; }
ROUNDS=${ROUNDS:-3}
SECONDS_EACH=${SECONDS_EACH:-3}
read -r -a COUNTS <<<"${CONNECTIONS:-1 10 100 1000}"
EVENT_CONNECTIONS=${EVENT_CONNECTIONS:-100}
KEY=000102030405060708090a0b0c0d0e0f
AES_SETTINGS=(DC9_AES_Mode=1 "DC9_Encoding_Key=hex:$KEY")
AES_FRAME=(--aes 128 --key-hex "$KEY" --timestamp)
ulimit -n "$(ulimit -Hn)"
if [ "$(nproc)" -ge 2 ]; then
    SERVER_CPUS=${SERVER_CPUS-0}
    last_cpu=$(($(nproc) - 1))
    LOAD_CPUS=${LOAD_CPUS-1$([ "$last_cpu" -gt 1 ] && echo "-$last_cpu")}
fi

. "$HERE/receiver_load_lib.sh"
LOAD_BIN=""
for bin in "${BINS[@]}"; do
    "$bin/dc09-load" --help | grep -q -- --any-answer && { LOAD_BIN=$bin; break; }
done
[ -n "$LOAD_BIN" ] || { echo "no dc09-load among the builds knows --any-answer" >&2; exit 2; }
BARE="$ROOT/bare_ack"
gcc -O2 -o "$BARE" "$BARE_ACK_C" || exit 1
BARE_PID=""
stop_bare() {
    [ -n "$BARE_PID" ] && kill -TERM "$BARE_PID" 2>/dev/null && wait "$BARE_PID" 2>/dev/null
    BARE_PID=""
}
trap 'stop_bare; cleanup' EXIT

# measure_bare CASE DC09-LOAD-OPTION...: a fresh bare answerer and the load against it.
measure_bare() {
    local case_name=$1 line
    shift
    PORT=$(free_port)
    "${SERVER_ON[@]}" "$BARE" "$PORT" &
    BARE_PID=$!
    for _ in $(seq 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
        sleep 0.1
    done
    line=$(BIN=$LOAD_BIN load "$case_name bare" --any-answer "$@")
    stop_bare
    record "$case_name" bare "$line"
}

# measure_build INDEX CASE SETTINGS-COUNT SETTING... DC09-LOAD-OPTION...
measure_build() {
    local index=$1 case_name=$2 count=$3 line
    shift 3
    BIN=${BINS[$index]}
    start_receiver "${@:1:$count}"
    shift "$count"
    line=$(BIN=$LOAD_BIN load "$case_name build $((index + 1))" "$@")
    stop_receiver
    record "$case_name" "$index" "$line"
}

declare -A RATE P99
record() {
    local key="$1/$2" rate p99
    echo "$3"
    rate=$(sed -n 's/.* \([0-9][0-9]*\) ack\/s.*/\1/p' <<<"$3")
    p99=$(sed -n 's/.* p99 *\([0-9.][0-9.]*\) ms.*/\1/p' <<<"$3")
    RATE[$key]+="${rate:-0} "
    P99[$key]+="${p99:-0} "
}

echo "receiver against bare answerer: $ROUNDS rounds, $SECONDS_EACH s a case, $(nproc) CPUs," \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "answerer on CPUs ${SERVER_CPUS:-any}, dc09-load on CPUs ${LOAD_CPUS:-any}"
for index in "${!BINS[@]}"; do echo "build $((index + 1)): ${BINS[$index]}"; done
CASES=()
for n in "${COUNTS[@]}"; do CASES+=("clear/$n" "aes/$n"); done
CASES+=("events/$EVENT_CONNECTIONS")
for round in $(seq "$ROUNDS"); do
    for case_name in "${CASES[@]}"; do
        kind=${case_name%/*} n=${case_name#*/}
        common=(--connections "$n" --duration "$SECONDS_EACH")
        case $kind in
        clear) settings=() frame=() ;;
        aes) settings=("${AES_SETTINGS[@]}") frame=("${AES_FRAME[@]}") ;;
        events) settings=() frame=(--event 1130) ;;
        esac
        # The events are held against the bare answerer's link tests.
        if [ "$kind" = events ]; then
            measure_bare "$case_name" "${common[@]}"
        else
            measure_bare "$case_name" "${common[@]}" "${frame[@]}"
        fi
        for index in "${!BINS[@]}"; do
            measure_build "$index" "$case_name" "${#settings[@]}" "${settings[@]}" \
                "${common[@]}" "${frame[@]}"
        done
    done
done

# ratios A B: each round's A over B, as a list.
ratios() {
    paste -d' ' <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) |
        awk '{printf "%.4f ", ($2 > 0 ? $1 / $2 : 0)}'
}
share() { ratios "$1" "$2" | median | awk '{printf "%.0f%%", $1 * 100}'; }

LAST=${COUNTS[${#COUNTS[@]} - 1]}
echo
for index in "${!BINS[@]}"; do
    echo "build $((index + 1)): ${BINS[$index]}"
    header="| link tests |" rule="|---|"
    clear_row="| clear, share of bare |" aes_row="| AES-128, share of bare |"
    for n in "${COUNTS[@]}"; do
        header+=" N=$n |" rule+="---|"
        clear_row+=" $(share "${RATE[clear/$n/$index]}" "${RATE[clear/$n/bare]}") |"
        aes_row+=" $(share "${RATE[aes/$n/$index]}" "${RATE[aes/$n/bare]}") |"
    done
    printf '%s\n' "$header" "$rule" "$clear_row" "$aes_row"
    p99_build=$(median <<<"${P99[clear/$LAST/$index]}")
    p99_bare=$(median <<<"${P99[clear/$LAST/bare]}")
    echo "p99 at N=$LAST (clear link tests): $p99_build ms against bare's $p99_bare ms," \
        "$(ratios "${P99[clear/$LAST/$index]}" "${P99[clear/$LAST/bare]}" | median |
            awk '{printf "%.2f", $1}') times (median of the rounds' ratios)"
    echo "events at N=$EVENT_CONNECTIONS: $(median <<<"${RATE[events/$EVENT_CONNECTIONS/$index]}") ack/s," \
        "$(share "${RATE[events/$EVENT_CONNECTIONS/$index]}" "${RATE[events/$EVENT_CONNECTIONS/bare]}")" \
        "of bare link tests at N=$EVENT_CONNECTIONS"
    echo
done
