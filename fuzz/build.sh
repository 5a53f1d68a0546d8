#!/bin/sh
# Builds every libFuzzer target with clang (ASan + UBSan) into fuzz/build/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$here/build" -j"${JOBS:-$(nproc)}"
