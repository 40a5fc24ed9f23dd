#!/usr/bin/env bash
# Starts the real receiver under Xvfb (with the openbox window manager, so that windows take
# the focus as on a desktop) on a 1280x900 and an 800x600 screen, sends it traffic (panels
# through dc09-send, an automation peer through automation-sim) and provokes the states an
# operator must see at a glance: refused panel connections, a refused frame, the automation
# peer gone with events waiting, the event store full. It shows both tabs and opens every window
# at its default size through its menu keys, the serial settings window after a restart with
# the output off, and saves a PNG of each into the output folder, for a reviewer to look at.
# Nothing is compared. Needs xvfb, openbox, xdotool and imagemagick (scripts/setup.sh installs
# them).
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
# Where the automation tab's caption is in the main window: in the tab strip below the menu
# bar, right of the receiver tab's caption.
tab_y=45
automation_tab_x=230

display_number=97
for size in 1280x900 800x600; do
  display=":$display_number"
  display_number=$((display_number + 1))
  home=$(mktemp -d)
  pids=()
  morvel_pid=""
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
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  port=$(free_port)
  automation_port=$(free_port)
  # The automation software answers the first lines it gets, then goes away.
  "$bin/automation-sim" --listen "$automation_port" --count 5 >/dev/null 2>&1 &
  sim_pid=$!
  pids+=($sim_pid)
  # At most two connections from one address: a third panel connection from loopback is refused.
  "$bin/morvel" --set DC9_Port="$port" DC9_Port_Enable=1 Mon_Port_Open=1 Mon_Server=0 \
    Out_IP=127.0.0.1 Mon_Port="$automation_port" DC9_Max_Per_Address=2 >/dev/null
  start_morvel() {
    "$bin/morvel" >/dev/null 2>&1 &
    morvel_pid=$!
    pids+=($morvel_pid)
    main=$(window_id "Zelvan SIA-IP Receiver")
  }
  start_morvel

  # Traffic: link tests and events from several accounts, clear and encrypted-free, with and
  # without signal quality, Contact ID and SIA.
  for _ in $(seq 100); do "$bin/dc09-send" --port "$port" >/dev/null 2>&1 && break; sleep 0.2; done
  for account in 1001 1002 ABCDEF0123456789 2002 30300; do
    "$bin/dc09-send" --port "$port" --account "$account" --event 1130 --zone 003 --quality 87 \
      --address 192.168.100.200 >/dev/null || true
  done
  "$bin/dc09-send" --port "$port" --account 4004 --sia 'Nri12/BA1234/FA5' >/dev/null || true
  "$bin/dc09-send" --port "$port" --account 5005 --count 3 >/dev/null || true
  # An encrypted frame the receiver has no key for: refused.
  "$bin/dc09-send" --port "$port" --account 6006 --event 1130 --aes 128 \
    --key 0123456789abcdef >/dev/null 2>&1 || true
  # Two panels hold their connections; a third from the same address is refused.
  python3 -c 'import socket, sys, time
held = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(2)]
time.sleep(30)' "$port" &
  holder_pid=$!
  pids+=($holder_pid)
  sleep 1
  "$bin/dc09-send" --port "$port" --account 7007 >/dev/null 2>&1 || true
  kill "$holder_pid" 2>/dev/null || true
  # Once the automation software has taken its lines and gone (up to 20 s: the link retries
  # its connection), events wait for it, until the store is full.
  for _ in $(seq 200); do
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  timeout 30 "$bin/dc09-send" --port "$port" --account 8008 --event 1130 --count 4200 \
    --together 100 >/dev/null 2>&1 || true
  sleep 1.5 # the status strip reads its values once a second

  # The data log's menu item appears when its reveal text is the first keys typed into the
  # log box.
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool mousemove --window "$main" 250 "$(($(xdotool getwindowgeometry "$main" | sed -n 's/.*Geometry: [0-9]*x//p') - 80))" click 1
  xdotool type --delay 50 sialog
  shoot "Zelvan SIA-IP Receiver" main-receiver-tab
  xdotool mousemove --window "$main" "$automation_tab_x" "$tab_y" click 1
  sleep 0.3
  shoot "Zelvan SIA-IP Receiver" main-automation-tab
  key alt+e
  shoot "Event List" event-list
  key alt+o
  shoot "Object List" object-list
  key alt+s
  shoot "System Log" system-log
  # Errors only.
  xdotool key --clearmodifiers alt+e
  sleep 0.3
  shoot "System Log" system-log-errors-only
  key alt+d
  shoot "Data Log" data-log
  key alt+a
  shoot "About" about

  # The serial settings are locked while the TCP output is open: a restart with the output
  # off opens them.
  kill "$morvel_pid"
  wait "$morvel_pid" 2>/dev/null || true
  "$bin/morvel" --set Mon_Port_Open=0 >/dev/null
  start_morvel
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool mousemove --window "$main" "$automation_tab_x" "$tab_y" click 1
  sleep 0.3
  key alt+t
  shoot "Serial Port Settings" serial-settings
  cleanup
  trap - EXIT
done
