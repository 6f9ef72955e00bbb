#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain and tests
  g++ clang libclang-rt-dev cmake ninja-build pkg-config libgtest-dev libgmock-dev ccache mold python3
  # the stacks of a test's hung child process
  gdb
  # platform, audio, music, movies
  libsdl2-dev libopenal-dev libfluidsynth-dev timgm6mb-soundfont
  libogg-dev libvorbis-dev libtheora-dev libflac-dev
  # scripting, text, images, compression, preprocessing
  angelscript-dev libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev libmcpp-dev
  # geometry and queues
  libglu1-mesa-dev libconcurrentqueue-dev
  # graphics: OpenGL through Mesa, Vulkan loader and lavapipe, shader tools
  libgl1-mesa-dri libegl-mesa0 libvulkan-dev mesa-vulkan-drivers
  glslang-tools glslang-dev libspirv-cross-c-shared-dev vulkan-validationlayers
  # headless display for window tests, and its test extension for the keys tests press
  xvfb xauth libxtst6
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
