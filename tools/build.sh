#!/usr/bin/env bash
# Builds into ./build the targets named on the command line, or everything without one;
# shared by ./run and ./test. The tree is configured once: afterwards the build itself
# configures again when a CMakeLists.txt changes. Compiles through ccache when it is installed.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/tools/ensure-packages.sh"
source "$top/tools/compiler-cache.sh"
# A tree configured before ccache was installed is configured again to use it.
if [[ ! -f "$top/build/CMakeCache.txt" || ! -f "$top/build/Makefile" ]] ||
    { ((${#compiler_launcher[@]})) && ! grep -q '^CMAKE_CXX_COMPILER_LAUNCHER:.*=ccache$' "$top/build/CMakeCache.txt"; }; then
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${compiler_launcher[@]}" >/dev/null
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$top/build" -j"$(nproc)" "${targets[@]}"
