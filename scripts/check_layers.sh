#!/usr/bin/env bash
# Checks the layer rule (README, "Folders and layers"): a Qt-free source (records/, platform/,
# */core/, tools/) includes no Qt header, and no source includes a header of a layer it may not
# use. Every quoted include names a file from the repository's root. Prints each offence and
# exits 1 when there is one. Usage: scripts/check_layers.sh [ROOT] (default: this repository).
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# The layer of a path inside the repository, into layer; "" for files outside the layers (tests,
# bench).
layer_of() {
  case $1 in
    records/* | platform/* | program/* | tools/*) layer=${1%%/*} ;;
    app/core/* | store/core/* | receiver/core/* | automation/core/*) layer=${1%/core/*}/core ;;
    app/* | store/* | receiver/* | automation/*) layer=${1%%/*} ;;
    *) layer="" ;;
  esac
}

# The layers a layer may include, itself first, into rules; a Qt-free layer's list ends in "-".
rules_of() {
  case $1 in
    records | platform) rules="$1 -" ;;
    app/core) rules="app/core records platform -" ;;
    store/core) rules="store/core records platform -" ;;
    receiver/core | automation/core) rules="$1 store/core records platform -" ;;
    tools) rules="tools receiver/core automation/core store/core records platform -" ;;
    app) rules="app app/core records platform" ;;
    store | receiver | automation) rules="$1 $1/core app app/core store/core records platform" ;;
    program) rules="program app store receiver automation app/core store/core receiver/core" ;;
  esac
  [ "$1" = program ] && rules="$rules automation/core records platform"
  rules=" $rules "
}

failures=0
fail() {
  echo "$1" >&2
  failures=$((failures + 1))
}

cd "$root"
sources=$(find records platform app store receiver automation program tools -type f \
  \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
while IFS= read -r line; do
  file=${line%%:*}
  line=${line#*:}
  number=${line%%:*}
  text=${line#*:}
  layer_of "$file"
  own=$layer
  rules_of "$own"
  if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\<((Q|qt)[A-Za-z0-9_/.]*)\> ]]; then
    [[ $rules == *" - "* ]] && fail "$file:$number: $own is Qt-free but includes <${BASH_REMATCH[1]}>"
  elif [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]]; then
    included=${BASH_REMATCH[1]}
    if [ ! -f "$included" ]; then
      fail "$file:$number: \"$included\" is not a path from the repository's root"
      continue
    fi
    layer_of "$included"
    if [ -z "$layer" ] || [[ $rules != *" $layer "* ]]; then
      fail "$file:$number: $own may not include \"$included\" (layer ${layer:-outside the layers})"
    fi
  fi
done < <([ -z "$sources" ] || grep -Hn '^[[:space:]]*#[[:space:]]*include' $sources || true)

if [ "$failures" -gt 0 ]; then
  echo "check_layers: $failures include(s) break the layer rule (README, \"Folders and layers\")" >&2
  exit 1
fi
echo "check_layers: every include keeps to its layer"
