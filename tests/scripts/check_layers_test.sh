#!/usr/bin/env bash
# scripts/check_layers.sh on small trees: a tree that keeps the rule passes; each kind of offence
# (a Qt header in a Qt-free layer, an include of a layer above, a window reaching into another
# module's window, a path not from the root) fails with its own message.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
tree=$(mktemp -d "${TMPDIR:-/tmp}/morvel-layers-XXXXXX")
trap 'rm -rf "$tree"' EXIT
failures=0

# write PATH LINE...: a source file with the lines.
write() {
  mkdir -p "$tree/$(dirname "$1")"
  local path=$1
  shift
  printf '%s\n' "$@" >"$tree/$path"
}

# expect CODE TEXT: the check's exit code, and its output containing the text.
expect() {
  local output code
  output=$("$check" "$tree" 2>&1)
  code=$?
  if [ "$code" -ne "$1" ] || [[ $output != *"$2"* ]]; then
    echo "FAILED: expected exit $1 and \"$2\"; got exit $code:" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

write records/event_record.h '#pragma once' '#include <cstdint>'
write platform/event.h '#pragma once' '#include <mutex>'
write store/core/event_ring.h '#pragma once' '#include "records/event_record.h"' \
  '#include "platform/event.h"' '#include <queue>'
write receiver/core/frame_intake.cpp '#include "store/core/event_ring.h"'
write app/core/shared_state.h '#pragma once' '#include "records/event_record.h"'
write app/main_window.h '#pragma once' '#include <QMainWindow>' '#include "app/core/shared_state.h"'
write store/event_list_window.h '#pragma once' '#include <QtWidgets/QMainWindow>' \
  '#include "store/core/event_ring.h"' '#include "app/main_window.h"'
write automation/dispatcher_thread.cpp '#include <QThread>' '#include "app/main_window.h"'
write program/main.cpp '#include "store/event_list_window.h"' '#include "automation/dispatcher_thread.cpp"'
write tools/dc09-send/main.cpp '#include "receiver/core/frame_intake.cpp"'
expect 0 "every include keeps to its layer"

write store/core/grid_cells.cpp '#include <QString>'
expect 1 "store/core/grid_cells.cpp:1: store/core is Qt-free but includes <QString>"
write store/core/grid_cells.cpp '#include <qtwidgetsglobal.h>'
expect 1 "store/core/grid_cells.cpp:1: store/core is Qt-free but includes <qtwidgetsglobal.h>"
rm "$tree/store/core/grid_cells.cpp"

write records/object_record.h '#pragma once' '' '#include "store/core/event_ring.h"'
expect 1 "records/object_record.h:3: records may not include \"store/core/event_ring.h\""
write records/object_record.h '#pragma once'
write app/core/settings_file.cpp '#include "app/main_window.h"'
expect 1 "app/core/settings_file.cpp:1: app/core may not include \"app/main_window.h\""
rm "$tree/app/core/settings_file.cpp"
write tools/dc09-load/main.cpp '#include "program/main.cpp"'
expect 1 "tools/dc09-load/main.cpp:1: tools may not include \"program/main.cpp\""
rm "$tree/tools/dc09-load/main.cpp"

write automation/automation_tab.cpp '#include "store/event_list_window.h"'
expect 1 "automation/automation_tab.cpp:1: automation may not include \"store/event_list_window.h\""
rm "$tree/automation/automation_tab.cpp"

write receiver/core/key_entry.cpp '#include "frame_intake.cpp"'
expect 1 "receiver/core/key_entry.cpp:1: \"frame_intake.cpp\" is not a path from the repository's root"
rm "$tree/receiver/core/key_entry.cpp"
expect 0 "every include keeps to its layer"

[ "$failures" -eq 0 ] && echo "check_layers_test: every case as expected"
exit $((failures > 0))
