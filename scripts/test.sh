#!/usr/bin/env bash
# Builds and runs every test: a release build, then AddressSanitizer with
# UndefinedBehaviorSanitizer, then ThreadSanitizer, then the fuzzers for a bounded
# time. Build folders go under build/ in the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# ThreadSanitizer's shadow memory does not fit a larger address randomisation.
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] && [ "$(id -u)" -eq 0 ]; then
  sysctl -q -w vm.mmap_rnd_bits=28
fi

run_suite() {
  local name=$1; shift
  echo "=== $name ==="
  cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  ctest --test-dir "build/$name" --output-on-failure -j "$jobs"
}

run_suite release -DCMAKE_BUILD_TYPE=Release
run_suite asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBAL_SANITIZE=address -DKOBAL_BUILD_BENCHMARKS=OFF
run_suite tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOBAL_SANITIZE=thread -DKOBAL_BUILD_BENCHMARKS=OFF

if [ -f scripts/fuzz.sh ]; then
  echo "=== fuzz ==="
  bash scripts/fuzz.sh
fi
