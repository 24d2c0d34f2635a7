#!/usr/bin/env bash
# Static checks: every C and C++ file of the tree is formatted as .clang-format says,
# and clang-tidy finds nothing of .clang-tidy in the system's own code (launcher,
# plugin, platform, sandbox) over the release build's compile database.
#
# scripts/lint.sh          check both; fails listing the files that differ
# scripts/lint.sh --fix    format every file of the tree in place, then check nothing
#
# The formatter and clang-tidy are those of the clang that scripts/install-deps.sh
# installs: another major version lays code out differently.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=check
case "${1:-}" in
  "") ;;
  --fix) mode=fix ;;
  *) echo "usage: $0 [--fix]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh
major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
format=clang-format-$major
tidy=run-clang-tidy-$major
jobs=$(nproc)

sources() {
  git ls-files -z -- '*.h' '*.c' '*.cpp'
}

if [ "$mode" = fix ]; then
  sources | xargs -0 -n 32 -P "$jobs" "$format" -i
  echo "Formatted the tree with $format."
  exit 0
fi

echo "=== format ($format) ==="
unformatted=$(sources | xargs -0 -n 1 -P "$jobs" sh -c \
  '"$0" --style=file "$1" | cmp -s - "$1" || printf "%s\n" "$1"' "$format" | sort)
if [ -n "$unformatted" ]; then
  echo "Not formatted as .clang-format says (scripts/lint.sh --fix formats them):"
  sed 's/^/  /' <<<"$unformatted"
  format_failed=yes
else
  format_failed=no
fi

echo "=== clang-tidy ($tidy) ==="
# The compile database and the generated headers come from the release build.
if [ ! -f build/release/compile_commands.json ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
fi
# The database names files under the folder CMake was given, a link or not.
quote() { printf '%s' "$1" | sed 's/[][\.*^$()+?{}|]/\\&/g'; }
folders="^($(quote "$root")|$(quote "$(pwd -P)"))/(launcher|plugin|platform|sandbox)/"
tidy_failed=no
"$tidy" -p build/release -j "$jobs" -quiet -extra-arg=-Wno-unknown-warning-option \
  "$folders" || tidy_failed=yes

[ "$format_failed" = no ] && [ "$tidy_failed" = no ]
