#!/usr/bin/env bash
# Compile time, stage times and peak memory on the benchmark ladder and the shared corpus,
# and the scaling exponent between rungs (bench/run.py --help for the options).
exec python3 "$(dirname "$0")/run.py" "$@"
