#!/usr/bin/env bash
# Builds into ./build the targets named on the command line, or everything without one;
# shared by ./run and ./test. The tree is configured once: afterwards the build itself
# configures again when a CMakeLists.txt changes.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/tools/ensure-packages.sh"
if [[ ! -f "$top/build/CMakeCache.txt" || ! -f "$top/build/Makefile" ]]; then
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$top/build" -j"$(nproc)" "${targets[@]}"
