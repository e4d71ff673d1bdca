# Sourced by tools/build.sh and tools/sanitize.sh: compiles through ccache when it is installed.
# Sets compiler_launcher to the cmake arguments that turn it on (empty without ccache).
#
# The base directory makes the paths in the cached commands relative to the checkout, so a
# fresh clone elsewhere hits what another clone compiled; without hashing the working folder,
# the debug information does not split the cache by clone either. The precompiled headers
# need the sloppiness: their users are hashed with the header's definitions and mtime, which a
# rebuilt but identical header changes.
compiler_launcher=()
if command -v ccache >/dev/null; then
    compiler_launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$top}"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
