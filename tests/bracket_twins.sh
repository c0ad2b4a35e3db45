#!/usr/bin/env bash
# Every level of the shared corpus and our textured fixtures, rewritten with bracketed texture
# axes equal to their classic projection (tools/bracket_axes.py), must compile to the very
# same .bsp; our fixtures also as mixed files (every other face line rewritten).
#   tests/bracket_twins.sh ZENDRA
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zendra=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

twins=()
for map in "$here"/../../shared/corpus/maps/*.map; do
    [ -f "$map" ] || continue
    name=$(basename "$map" .map)
    sed -E 's/^("_?wad" ")[^"]*"/\1"/' "$map" > "$work/$name.map"
    twins+=("$name:1")
done
cp "$here/../examples/room.map" "$here/maps/textured_room.map" "$work/"
twins+=(room:1 textured_room:1 room:2 textured_room:2)

failed=0
for twin in "${twins[@]}"; do
    name=${twin%:*}
    every=${twin#*:}
    out="${name}_bracketed$every"
    python3 "$here/../tools/bracket_axes.py" "$work/$name.map" "$work/$out.map" --every "$every" \
        2> "$work/$out.count"
    if cmp -s "$work/$name.map" "$work/$out.map"; then
        echo "$out: no face line was rewritten ($(cat "$work/$out.count"))"
        failed=1
        continue
    fi
    [ -f "$work/$name.bsp" ] || (cd "$work" && "$zendra" "$name.map" > "$name.log" 2>&1) || true
    (cd "$work" && "$zendra" "$out.map" > "$out.log" 2>&1) || true
    if [ ! -f "$work/$name.bsp" ] || ! cmp -s "$work/$name.bsp" "$work/$out.bsp"; then
        echo "$out.bsp differs from $name.bsp ($(cat "$work/$out.count"))"
        failed=1
    else
        echo "$out.bsp equals $name.bsp ($(cat "$work/$out.count"))"
    fi
done
exit $failed
