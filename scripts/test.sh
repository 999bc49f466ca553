#!/usr/bin/env bash
# Sets everything up, builds and runs every test: once as a normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer. Window tests run on Qt's offscreen platform.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/setup.sh" --test

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Qt keeps a few process-lifetime allocations that the leak checker would report.
export LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp"

status=0

# Habits checked, not hoped for: the layers, one format, clean shell scripts.
echo "== static checks"
python3 "$here/check-layers.py" || status=1
mapfile -t sources < <(git ls-files 'src/*.h' 'src/*.cpp' 'tests/*.h' 'tests/*.cpp' \
  'bench/*.h' 'bench/*.cpp' 'fuzz/*.h' 'fuzz/*.cpp')
clang-format --dry-run -Werror "${sources[@]}" || { echo "format check: FAILED (run clang-format -i on the files above)"; status=1; }
shellcheck scripts/*.sh || { echo "shellcheck: FAILED"; status=1; }

run_suite() {
  local dir=$1
  shift
  echo "== build $dir"
  "$here/build.sh" "$dir" "$@"
  echo "== test $dir"
  ctest --test-dir "$dir" --output-on-failure -j2 || status=1
}

# A build folder that scripts/run.sh made has its tests and benchmarks left out: bring them in.
run_suite build -DKORVEX_BUILD_TESTS=ON -DKORVEX_BUILD_BENCH=ON
run_suite build-asan -DKORVEX_SANITIZE=ON -DKORVEX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug

for extra in "$here"/test-*.sh; do
  [ -x "$extra" ] || continue
  echo "== $(basename "$extra")"
  "$extra" || status=1
done

[ $status -eq 0 ] && echo "ALL TESTS PASSED" || echo "SOME TESTS FAILED"
exit $status
