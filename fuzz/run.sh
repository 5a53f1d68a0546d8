#!/bin/sh
# Runs one fuzz target for the given seconds (default 600), growing its corpus in fuzz/corpus/<target>/.
# Extra arguments go to libFuzzer.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
target=$1
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
mkdir -p "$here/corpus/$target" "$here/build/artifacts/$target"
exec "$here/build/$target" -max_total_time="$seconds" -artifact_prefix="$here/build/artifacts/$target/" "$@" \
    "$here/corpus/$target"
