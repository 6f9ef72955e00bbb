#!/usr/bin/env bash
# Builds the game tests in the debug (sanitizer) tree and in a release tree, runs the demo
# determinism test and the frame-rate test in each and checks that both print the same
# played-back world hash, and that the frame-rate test gives one world hash whether 0, 1,
# 3 or 7 frames are drawn between tics: the game's simulation gives the same world
# whatever the optimisation and whatever the frame rate.
# Usage: scripts/compare-determinism.sh [jobs]   (default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-4}
test_name='DemoDeterminismTest.PlaybackGivesEveryRecordedFrameAndTheSameWorldFromTitleOrRunningGame'
frames_test='FrameRateDeterminismTest.EveryTicIsTheSameWithZeroOneThreeOrSevenFramesBetweenTics'

source scripts/build-env.sh
qen_sanitizer_tree build/test
[ -f build/test/build.ninja ] || cmake -S . -B build/test -G Ninja "${QEN_CACHE_FLAGS[@]}" "${QEN_SANITIZER_FLAGS[@]}" \
  -DQEN_SANITIZE=address >/dev/null
# The release tree may be run.sh's, configured without tests: turn them on (run.sh turns
# them off again at its next build, keeping the program's objects).
cmake -S . -B build/release -G Ninja "${QEN_CACHE_FLAGS[@]}" -DCMAKE_BUILD_TYPE=Release -DQEN_TESTS=ON >/dev/null

run_test() {
  local tree=$1 filter=$2
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null QEN_TEST_SOURCE_DIR="$PWD" \
    QEN_TEST_BINARY_DIR="$PWD/$tree" ASAN_OPTIONS=detect_leaks=0 \
    "$tree/tests/qen_tests_game" --gtest_filter="$filter"
}

hash_of() {
  local tree=$1
  cmake --build "$tree" -j "$jobs" --target qen_tests_game >/dev/null
  run_test "$tree" "$test_name" | sed -n 's/^played-back world hash over [0-9]* tics: \([0-9a-f]*\)$/\1/p'
}

# One hash per frame count, in the order 0, 1, 3, 7 (the build is already made by hash_of).
frame_hashes_of() {
  run_test "$1" "$frames_test" | sed -n 's/^world hash over [0-9]* tics with [0-9]* frames a tic: \([0-9a-f]*\)$/\1/p' |
    tr '\n' ' '
}

status=0
debug=$(hash_of build/test)
release=$(hash_of build/release)
echo "debug:   ${debug:-none}"
echo "release: ${release:-none}"
if [ -z "$debug" ] || [ "$debug" != "$release" ]; then
  echo "the debug and release builds disagree"
  status=1
else
  echo "the debug and release builds agree"
fi

debug_frames=$(frame_hashes_of build/test)
release_frames=$(frame_hashes_of build/release)
echo "debug, 0 1 3 7 frames a tic:   ${debug_frames:-none}"
echo "release, 0 1 3 7 frames a tic: ${release_frames:-none}"
for hashes in "$debug_frames" "$release_frames"; do
  # shellcheck disable=SC2086
  set -- $hashes
  if [ $# -ne 4 ] || [ "$1" != "$2" ] || [ "$1" != "$3" ] || [ "$1" != "$4" ]; then
    echo "a run with frames drawn between tics plays another game than one without"
    status=1
  fi
done
if [ "$debug_frames" != "$release_frames" ]; then
  echo "the debug and release builds disagree on the frame-rate runs"
  status=1
fi
[ $status -eq 0 ] && echo "the frame-rate runs agree with each other and between the builds"
exit $status
