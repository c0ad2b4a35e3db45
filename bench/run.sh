#!/usr/bin/env bash
# Compile time and peak memory on generated levels of growing size, and on the corpus.
#   bench/run.sh [ZENDRA] [SIZES...]      (default: build/zendra, sizes 2 4 8)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zendra=$(realpath "${1:-$here/../build/zendra}")
shift || true
sizes=("${@:-2 4 8}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-16s %8s %10s %8s\n' level seconds peak_kib faces
run() {
    local name=$1
    ( cd "$work" && /usr/bin/time -f '%e %M' -o time.txt "$zendra" "$name.map" > "$name.log" 2>&1 ) || true
    read -r secs kib < "$work/time.txt"
    faces=$(grep -E '^ *[0-9]+ faces ' "$work/$name.log" | awk '{print $1}' | tail -1)
    printf '%-16s %8s %10s %8s\n' "$name" "$secs" "$kib" "${faces:--}"
}
for n in ${sizes[@]}; do
    python3 "$here/gen_level.py" "$n" "$work/grid$n.map"
    run "grid$n"
done
for map in "$here"/../../shared/corpus/maps/*.map; do
    [ -f "$map" ] || continue
    name=$(basename "$map" .map)
    sed -E 's/^("_?wad" ")[^"]*"/\1"/' "$map" > "$work/$name.map"
    run "$name"
done
