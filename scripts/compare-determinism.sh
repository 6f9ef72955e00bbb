#!/usr/bin/env bash
# Builds the game tests in the debug (sanitizer) tree and in a release tree, runs the demo
# determinism test in each and checks that both print the same played-back world hash:
# the game's simulation gives the same world whatever the optimisation.
# Usage: scripts/compare-determinism.sh [jobs]   (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-4}
test_name='DemoDeterminismTest.PlaybackGivesEveryRecordedFrameAndTheSameWorldFromTitleOrRunningGame'

source scripts/build-env.sh
qen_sanitizer_tree build/test
[ -f build/test/build.ninja ] || cmake -S . -B build/test -G Ninja "${QEN_CACHE_FLAGS[@]}" "${QEN_SANITIZER_FLAGS[@]}" \
  -DQEN_SANITIZE=address >/dev/null
[ -f build/release/build.ninja ] || cmake -S . -B build/release -G Ninja "${QEN_CACHE_FLAGS[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null

hash_of() {
  local tree=$1
  cmake --build "$tree" -j "$jobs" --target qen_tests_game >/dev/null
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null QEN_TEST_SOURCE_DIR="$PWD" \
    QEN_TEST_BINARY_DIR="$PWD/$tree" ASAN_OPTIONS=detect_leaks=0 \
    "$tree/tests/qen_tests_game" --gtest_filter="$test_name" |
    sed -n 's/^played-back world hash over [0-9]* tics: \([0-9a-f]*\)$/\1/p'
}

debug=$(hash_of build/test)
release=$(hash_of build/release)
echo "debug:   ${debug:-none}"
echo "release: ${release:-none}"
if [ -z "$debug" ] || [ "$debug" != "$release" ]; then
  echo "the debug and release builds disagree"
  exit 1
fi
echo "the debug and release builds agree"
