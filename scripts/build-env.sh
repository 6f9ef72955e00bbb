# Sourced by the build scripts: the compiler cache every build tree shares, and the flags
# of the sanitizer trees. The cache lies outside the checkout; paths under the checkout are
# hashed relative to it, so a clone in another folder hits the same entries.
QEN_ROOT=$(pwd)
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/skarnex-ccache}
  export CCACHE_BASEDIR=$QEN_ROOT
  export CCACHE_NOHASHDIR=true
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-25G}
  # A fresh clone's files are all new: entries are found by content, not time stamps.
  export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
  export CCACHE_COMPRESS=true
  QEN_CACHE_FLAGS=(-DQEN_CCACHE=ON)
else
  QEN_CACHE_FLAGS=(-DQEN_CCACHE=OFF)
fi
# Sanitizer trees carry line tables only: stack traces keep file:line, the compiler and
# linker move a fraction of the bytes. They compile with clang where it is installed: it
# builds them in about half the time g++ takes (the program's own release build stays
# with g++, so the determinism comparison also spans two compilers).
QEN_SANITIZER_FLAGS=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1")
if command -v clang++ >/dev/null 2>&1 && command -v clang >/dev/null 2>&1; then
  QEN_SANITIZER_FLAGS+=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)
fi
# A sanitizer tree configured with another compiler is emptied first: CMake cannot switch a
# tree's compiler, and on trying it drops every other setting (the sanitizer among them).
qen_sanitizer_tree() {
  local cache=$1/CMakeCache.txt want=no has=no
  [[ " ${QEN_SANITIZER_FLAGS[*]} " == *"CMAKE_CXX_COMPILER=clang++"* ]] && want=yes
  [ -f "$cache" ] || return 0
  grep -q '^CMAKE_CXX_COMPILER:.*clang' "$cache" && has=yes
  [ "$want" = "$has" ] || rm -rf "$1"
}

# Prints the cache's hits since the last reset (ccache_stats_reset).
ccache_stats_reset() { command -v ccache >/dev/null 2>&1 && ccache --zero-stats >/dev/null || true; }
ccache_report() {
  command -v ccache >/dev/null 2>&1 || { echo "ccache: not installed"; return 0; }
  ccache --print-stats 2>/dev/null | awk -F'\t' '
    $1=="direct_cache_hit"||$1=="preprocessed_cache_hit" {hit+=$2}
    $1=="cache_miss" {miss+=$2}
    END {t=hit+miss; printf "ccache: %d hits, %d misses (%.0f%% hit rate)\n", hit, miss, t ? 100*hit/t : 0}'
}
