#!/usr/bin/env bash
# Builds into ./build the targets named on the command line, or everything without one;
# shared by ./run and ./test. The tree is configured once: afterwards the build itself
# configures again when a CMakeLists.txt changes. Compiles through ccache when it is installed.
#
# The libraries are compiled as unity builds: most of a translation unit's time here is
# parsing Qt's headers, which a library's sources then share. KARVEL_LINE_TABLES=1 (CI sets
# it) keeps line tables only for debug information (-g1) in a tree configured afresh: a
# backtrace still names file and line, and compiling and linking take less.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/tools/ensure-packages.sh"
source "$top/tools/compiler-cache.sh"
# A tree configured before ccache was installed is configured again to use it.
if [[ ! -f "$top/build/CMakeCache.txt" || ! -f "$top/build/Makefile" ]] ||
    { ((${#compiler_launcher[@]})) && ! grep -q '^CMAKE_CXX_COMPILER_LAUNCHER:.*=ccache$' "$top/build/CMakeCache.txt"; }; then
    config=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON)
    if [[ ${KARVEL_LINE_TABLES:-} == 1 ]]; then
        config+=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
            -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
    fi
    cmake -S "$top" -B "$top/build" "${config[@]}" "${compiler_launcher[@]}" >/dev/null
fi
targets=()
for target in "$@"; do
    targets+=(--target "$target")
done
cmake --build "$top/build" -j"$(nproc)" "${targets[@]}"
