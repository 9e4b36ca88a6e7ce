#!/usr/bin/env bash
# Fails on an #include that points up the floors: scenario -> plot -> plot/plotter -> platform,
# and on one that points up the rooms of platform/: numbers -> runtime -> screen -> keys -> display
# -> ports, with the platform's start (platform/platform.*) above them all. A file may include its
# own floor or room and those below it; nothing in platform/ includes plot/ or scenario/, nothing
# in plot/plotter/ includes plot/ above it, nothing in plot/ includes scenario/.
# Usage: tools/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The floor of a path from the source folder, counted from the bottom; 0 for everything else.
floor() {
  case "$1" in
    platform/*) echo 1 ;;
    plot/plotter/*) echo 2 ;;
    plot/*) echo 3 ;;
    scenario/*) echo 4 ;;
    *) echo 0 ;;
  esac
}

# The room of a path in platform/, counted from the bottom; 0 outside platform/.
room() {
  case "$1" in
    platform/numbers/*) echo 1 ;;
    platform/runtime/*) echo 2 ;;
    platform/screen/*) echo 3 ;;
    platform/keys/*) echo 4 ;;
    platform/display/*) echo 5 ;;
    platform/ports/*) echo 6 ;;
    platform/*) echo 7 ;;
    *) echo 0 ;;
  esac
}

status=0
while IFS= read -r -d '' file; do
  from=$(floor "$file")
  dir=$(dirname "$file")
  while IFS=: read -r line target; do
    # As the compiler looks: beside the including file first, then from the source folder.
    if [[ -e "$dir/$target" ]]; then
      path=$(realpath -m --relative-to=. "$dir/$target")
    else
      path=$(realpath -m --relative-to=. "$target")
    fi
    if (($(floor "$path") > from)); then
      echo "$file:$line: includes $target, a floor above $dir/" >&2
      status=1
    elif ((from == 1)) && (($(room "$path") > $(room "$file"))); then
      echo "$file:$line: includes $target, a room above $dir/" >&2
      status=1
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" |
             sed -E 's/^([0-9]+):[^<"]*[<"]([^">]+)[">].*/\1:\2/')
done < <(find platform plot scenario -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
exit "$status"
