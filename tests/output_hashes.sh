#!/usr/bin/env bash
# Compiles the shared corpus, the example level and a generated level, and compares the
# SHA-256 of every output with tests/output_hashes.txt, so any change of output is seen.
#   tests/output_hashes.sh ZENDRA [--update]
# Regenerate (--update) only for a change that is meant to alter output, and say why in the
# commit message.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zendra=$(realpath "$1")
record="$here/output_hashes.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The shared corpus beside the clone, or at the workplace root; without it nothing can be
# compared (exit 77: ctest counts the test as skipped).
shared=""
for candidate in "$here/../../shared" /work/shared; do
    if [ -z "$shared" ] && [ -d "$candidate/corpus/maps" ]; then shared=$candidate; fi
done
if [ -z "$shared" ]; then
    echo "skipped: ../shared (level checker, fixture builder, corpus) is missing"
    exit 77
fi

levels=()
for map in "$shared"/corpus/maps/*.map; do
    [ -f "$map" ] || continue
    name=$(basename "$map" .map)
    # No wads are available to the corpus: the key is emptied, as the acceptance run does.
    sed -E 's/^("_?wad" ")[^"]*"/\1"/' "$map" > "$work/$name.map"
    levels+=("$name")
done
cp "$here/../examples/room.map" "$work/room.map"
levels+=(room)
python3 "$here/../bench/gen_level.py" 3 "$work/grid3.map"
levels+=(grid3)

for name in "${levels[@]}"; do
    (cd "$work" && "$zendra" "$name.map" > "$name.log" 2>&1) || echo "$name: exit $?" > "$work/$name.exit"
done
. "$here/hash_outputs.sh"
hash_outputs "$work" "${levels[@]}"
check_hashes "$work" "$record" "${2:-}"
