#!/usr/bin/env bash
# Builds the tree and runs every test twice: a plain build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
status=0

run_config() {
  local dir=$1; shift
  echo "== configure $dir $*"
  cmake -S . -B "$dir" -DVOX_BUILD_BENCH=OFF "$@" >/dev/null
  echo "== build $dir"
  cmake --build "$dir" -j "$jobs"
  echo "== test $dir"
  if ! ctest --test-dir "$dir" -j "$jobs" -LE realtime --output-on-failure --timeout 300; then
    status=1
  fi
  # Tests paced by a sound device, a few at a time so that they keep up.
  echo "== test $dir (paced by a sound device)"
  if ! ctest --test-dir "$dir" -j 3 -L realtime --output-on-failure --timeout 300; then
    status=1
  fi
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ -f "$PWD/scripts/lsan.supp" ]; then
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
fi

run_config build -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_config build-asan -DCMAKE_BUILD_TYPE=Debug -DVOX_SANITIZE=ON
exit $status
