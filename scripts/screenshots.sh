#!/usr/bin/env bash
# Starts the real receiver under Xvfb on a 1280x900 and an 800x600 screen, sends it some
# traffic (panels through dc09-send, an automation peer through automation-sim), opens every
# window at its default size through its menu keys and saves a PNG of each into the output
# folder, for a reviewer to look at. Nothing is compared. Needs xvfb, xdotool and imagemagick
# (scripts/setup.sh installs them).
# Usage: scripts/screenshots.sh [BIN_DIR] [OUT_DIR]    (defaults: build/bin build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
out=${2:-$root/build/screenshots}
mkdir -p "$out"
# ImageMagick 6's own import, whatever else is first on the PATH.
import_png() { "$(command -v import-im6.q16 || command -v import)" -window "$1" "$2"; }

# A free TCP port on loopback.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Waits up to 20 s for a window with this exact title and prints its id.
window_id() {
  local id=""
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window \"$1\"" >&2; return 1; }
  echo "$id"
}

# Saves the window with this title as OUT/SIZE-NAME.png (after it had time to paint).
shoot() {
  local id
  id=$(window_id "$1") || return 1
  sleep 0.5
  import_png "$id" "$out/$size-$2.png"
  echo "$out/$size-$2.png"
}

key() { xdotool windowfocus --sync "$main" key --clearmodifiers "$@"; sleep 0.3; }

display_number=97
for size in 1280x900 800x600; do
  display=":$display_number"
  display_number=$((display_number + 1))
  home=$(mktemp -d)
  pids=()
  cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$home"
  }
  trap cleanup EXIT
  Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=$display
  for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

  export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  port=$(free_port)
  automation_port=$(free_port)
  "$bin/automation-sim" --listen "$automation_port" >/dev/null 2>&1 &
  pids+=($!)
  # The small screen runs without the automation output: its serial settings are locked
  # while the TCP output is open, and its window is taken there.
  output=1
  [ "$size" = 800x600 ] && output=0
  "$bin/morvel" --set DC9_Port="$port" DC9_Port_Enable=1 Mon_Port_Open=$output Mon_Server=0 \
    Out_IP=127.0.0.1 Mon_Port="$automation_port" >/dev/null
  "$bin/morvel" >/dev/null 2>&1 &
  pids+=($!)
  main=$(window_id "Zelvan SIA-IP Receiver")

  # Traffic: link tests and events from several accounts, clear and encrypted-free, with and
  # without signal quality, Contact ID and SIA.
  for _ in $(seq 100); do "$bin/dc09-send" --port "$port" >/dev/null 2>&1 && break; sleep 0.2; done
  for account in 1001 1002 ABCDEF0123456789 2002 30300; do
    "$bin/dc09-send" --port "$port" --account "$account" --event 1130 --zone 003 --quality 87 \
      --address 192.168.100.200 >/dev/null || true
  done
  "$bin/dc09-send" --port "$port" --account 4004 --sia 'Nri12/BA1234/FA5' >/dev/null || true
  "$bin/dc09-send" --port "$port" --account 5005 --count 3 >/dev/null || true

  # The data log's menu item appears when its reveal text is the first keys typed into the
  # log box.
  xdotool windowfocus --sync "$main"
  xdotool mousemove --window "$main" 250 400 click 1
  xdotool type --delay 50 sialog
  shoot "Zelvan SIA-IP Receiver" main-receiver-tab
  key ctrl+Tab
  shoot "Zelvan SIA-IP Receiver" main-automation-tab
  if [ "$output" = 0 ]; then
    key alt+t
    # Its button's mnemonic does not always reach it under Xvfb without a window manager.
    shoot "Serial Port Settings" serial-settings || echo "serial settings: not taken" >&2
    xdotool search --name "^Serial Port Settings\$" windowclose 2>/dev/null || true
  fi
  key alt+e
  shoot "Event List" event-list
  key alt+o
  shoot "Object List" object-list
  key alt+s
  shoot "System Log" system-log
  key alt+d
  shoot "Data Log" data-log
  key alt+a
  shoot "About" about
  cleanup
  trap - EXIT
done
