#!/usr/bin/env bash
# Sets up, builds with sanitizers and runs every test: first the AddressSanitizer and
# UndefinedBehaviorSanitizer build with all tests, then a ThreadSanitizer build of the
# tests labelled "threads".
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
step "configure (asan+ubsan)" cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEN_SANITIZE=address \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
step "build (asan+ubsan)" cmake --build build/test -j "$jobs"
step "test (asan+ubsan)" ctest --test-dir build/test --output-on-failure -j "$jobs"
step "configure (tsan)" cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEN_SANITIZE=thread \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
if cmake --build build/tsan --target help | grep -q '^qen_tests_threads:'; then
  step "build (tsan)" cmake --build build/tsan -j "$jobs" --target qen_tests_threads
  step "test (tsan)" ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L threads
else
  echo "== tsan: no tests labelled threads yet"
fi
