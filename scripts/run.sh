#!/usr/bin/env bash
# Sets up, builds the release program and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
source scripts/build-env.sh
cmake -S . -B build/release -G Ninja "${QEN_CACHE_FLAGS[@]}" -DCMAKE_BUILD_TYPE=Release -DQEN_TESTS=OFF
cmake --build build/release -j "$(nproc)"
# Without a sound card or sound server OpenAL cannot open a device and start-up ends;
# such a machine (a server, a container) gets OpenAL Soft's silent device instead.
if [ -z "${ALSOFT_DRIVERS:-}" ] && ! ls /dev/snd/pcm* >/dev/null 2>&1 \
   && [ ! -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/pulse/native" ]; then
  echo "run: no audio device found; sound goes to OpenAL Soft's null device"
  export ALSOFT_DRIVERS=null
fi
exec ./build/release/SkarnEX "$@"
