#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# Needs root (or sudo) only when something has to be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config   # toolchain; clang for the fuzzers
  libclang-rt-14-dev                       # libFuzzer and sanitizer runtimes for clang
  googletest libgtest-dev libgmock-dev     # tests
  libbenchmark-dev                         # benchmarks
  libpng-dev                               # host-side tools write PNG frames
  libsimdjson-dev                          # benchmark baseline only
  libvulkan-dev                            # the engine stand-in's Vulkan: headers, loader
  mesa-vulkan-drivers                      # Vulkan devices; lavapipe on a machine without a GPU
  vulkan-validationlayers                  # the Khronos validation layer the tests run under
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
run_as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
export DEBIAN_FRONTEND=noninteractive
run_as_root apt-get update -q
run_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
