#!/usr/bin/env bash
# Sets up, builds with sanitizers and runs every test: first the AddressSanitizer and
# UndefinedBehaviorSanitizer build with all tests, then a ThreadSanitizer build of the
# tests labelled "threads". Both trees compile through the shared compiler cache.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
step() {
  local name=$1; shift
  local start=$SECONDS
  echo "== $name"
  "$@"
  echo "== $name: $((SECONDS - start))s"
}

step setup ./scripts/setup.sh
source scripts/build-env.sh
ccache_stats_reset
qen_sanitizer_tree build/test
step "configure (asan+ubsan)" cmake -S . -B build/test -G Ninja "${QEN_CACHE_FLAGS[@]}" "${QEN_SANITIZER_FLAGS[@]}" \
  -DQEN_SANITIZE=address
step "build (asan+ubsan)" cmake --build build/test -j "$jobs"
ccache_report
step "test (asan+ubsan)" ctest --test-dir build/test --output-on-failure -j "$jobs"
qen_sanitizer_tree build/tsan
step "configure (tsan)" cmake -S . -B build/tsan -G Ninja "${QEN_CACHE_FLAGS[@]}" "${QEN_SANITIZER_FLAGS[@]}" \
  -DQEN_SANITIZE=thread
step "build (tsan)" cmake --build build/tsan -j "$jobs" --target qen_tests_threads
ccache_report
step "test (tsan)" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads
