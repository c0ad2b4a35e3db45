#!/usr/bin/env bash
# Compiles every rung of the benchmark ladder and compares the SHA-256 of every output with
# bench/ladder_hashes.txt, so a change meant to make the compiler faster is seen to leave
# every byte as it was.
#   bench/ladder_hashes.sh ZENDRA [--update]      (JOBS=N compiles N rungs at once; 4)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zendra=$(realpath "$1")
record="$here/ladder_hashes.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/ladder.sh"

for b in "${LADDER[@]}"; do
    python3 "$here/gen_level.py" --brushes "$b" "$work/ladder$b.map"
done
printf '%s\n' "${LADDER[@]}" | (cd "$work" && xargs -P "${JOBS:-4}" -I{} sh -c \
    '"$0" ladder{}.map > ladder{}.log 2>&1 || echo "ladder{}: exit $?" > ladder{}.exit' "$zendra")

names=()
for b in "${LADDER[@]}"; do names+=("ladder$b"); done
. "$here/../tests/hash_outputs.sh"
hash_outputs "$work" "${names[@]}"
check_hashes "$work" "$record" "${2:-}"
