# Shared by the output hash checks (sourced): hashes every output of the compiled levels and
# compares the list with a record, or replaces the record with it.

# hash_outputs WORK NAME...: WORK/NAME.* of every level into WORK/hashes.txt, after the
# level's "NAME: exit N" line if WORK/NAME.exit holds one.
hash_outputs() {
    local work=$1 name ext f
    shift
    : > "$work/hashes.txt"
    for name in "$@"; do
        [ -f "$work/$name.exit" ] && cat "$work/$name.exit" >> "$work/hashes.txt"
        for ext in bsp prt pts por h1 h2; do
            f="$work/$name.$ext"
            [ -f "$f" ] && echo "$(sha256sum < "$f" | cut -c1-64)  $name.$ext" >> "$work/hashes.txt"
        done
    done
    return 0
}

# check_hashes WORK RECORD [--update]
check_hashes() {
    local work=$1 record=$2
    if [ "${3:-}" = "--update" ]; then
        cp "$work/hashes.txt" "$record"
        echo "updated $record"
        return 0
    fi
    if ! diff -u "$record" "$work/hashes.txt"; then
        echo "outputs differ from $record"
        return 1
    fi
    echo "all outputs match $record"
}
