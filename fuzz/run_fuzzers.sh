#!/usr/bin/env bash
# Builds the libFuzzer targets in their own build directory and runs every target for a
# bounded share of SECONDS, several at once. Exits 1 when any target found something
# (a crash, a sanitizer report, a hang or a memory blow-up); the inputs that did are left in
# build-fuzz/findings/<target>/.
#
#   fuzz/run_fuzzers.sh SECONDS [TARGET...]
#
# FUZZ_JOBS   targets running at the same time (default 5)
# FUZZ_BUILD  build directory (default build-fuzz)
# FUZZ_SEED   libFuzzer's random seed (default: a new one each run); CI fixes it so that its
#             short run tries the same inputs every time
# FUZZ_CORPUS corpus root (default $FUZZ_BUILD/corpus); each target's corpus starts from
#             fuzz/seeds/<target> and grows there between runs
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: fuzz/run_fuzzers.sh SECONDS [TARGET...]}
shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_mapparser fuzz_bspload fuzz_wad fuzz_cliphull fuzz_compile)
fi
jobs=${FUZZ_JOBS:-5}
build=${FUZZ_BUILD:-build-fuzz}
corpus_root=${FUZZ_CORPUS:-$build/corpus}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DZENDRA_FUZZ=ON -DZENDRA_TESTS=OFF > /dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# Every target gets the same share; with more targets than jobs they run in rounds.
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
share=$(( seconds / rounds ))
[ "$share" -ge 1 ] || share=1

# Input sizes that keep a single run short; hangs are runs over the timeout.
declare -A max_len=([fuzz_mapparser]=8192 [fuzz_bspload]=16384 [fuzz_wad]=4096
                    [fuzz_cliphull]=4096 [fuzz_compile]=2048)
declare -A timeout=([fuzz_compile]=60)

run_target() {
    local target=$1
    local corpus=$corpus_root/$target findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    local log=$build/findings/$target.log
    set +e
    ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0" \
    UBSAN_OPTIONS="print_stacktrace=1" \
        "$build/fuzz/$target" -max_total_time="$share" -timeout="${timeout[$target]:-10}" \
        -rss_limit_mb=4096 -max_len="${max_len[$target]}" -print_final_stats=1 \
        ${FUZZ_SEED:+-seed=$FUZZ_SEED} \
        -artifact_prefix="$findings/" "$corpus" "fuzz/seeds/$target" > "$log" 2>&1
    local status=$?
    set -e
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ "$status" -eq 0 ]; then
        echo "$target: ${runs:-?} executions in ${share}s, no finding"
    else
        echo "$target: FINDING after ${runs:-?} executions (exit $status), see $log and $findings/"
    fi
    return "$status"
}

failed=0
pids=()
names=()
for target in "${targets[@]}"; do
    run_target "$target" &
    pids+=($!)
    names+=("$target")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
        pids=()
        names=()
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
