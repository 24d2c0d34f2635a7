#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# Needs root (or sudo) only when something has to be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang pkg-config   # toolchain; clang for the fuzzers
  clang-format clang-tidy                  # scripts/lint.sh; the same version as clang
  libgtest-dev                             # tests
  libbenchmark-dev                         # benchmarks
  libpng-dev                               # host-side tools write PNG frames
  libsimdjson-dev                          # benchmark and differential fuzzing baseline
  python3 python3-numpy                    # the receiver kit's Python package
  python3-venv python3-pip                 # ... installed with pip into a virtual environment
  python3-setuptools python3-wheel         # ... and built there without the network
  libxcb1-dev                              # the display protocol's client library (X11)
  xvfb                                     # the tests' own X server
  libxcb-xtest0-dev                        # the display tests drive input through XTEST
  x11-apps imagemagick                     # xwd and convert, for scripts/viewer-picture.sh
  libvulkan-dev                            # Vulkan headers (plug-in, engine) and loader (engine)
  mesa-vulkan-drivers                      # Vulkan devices; lavapipe on a machine without a GPU
  vulkan-validationlayers                  # the Khronos validation layer the tests run under
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev  # the receiver's video source element
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good  # its tests, recording
  pipewire pipewire-bin wireplumber dbus libpipewire-0.3-dev  # the host's camera
  gstreamer1.0-pipewire                    # the camera client of its test
)

run_as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
updated=no
install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ "$updated" = no ]; then
    run_as_root apt-get update -q
    updated=yes
  fi
  run_as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"
# libFuzzer and the sanitizer runtimes come with the clang that is installed, so
# their version follows it.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
install_missing "libclang-rt-${clang_major}-dev"
