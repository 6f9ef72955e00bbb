#!/usr/bin/env bash
# Sets up, builds the release program and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEN_TESTS=OFF
cmake --build build/release -j "$(nproc)"
exec ./build/release/SkarnEX "$@"
