#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each one briefly over a copy of
# its seed corpus (FUZZ_SECONDS each, 20 by default). Exits non-zero when a fuzzer finds a crash,
# a leak or an oversized allocation; the input that caused it is kept in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-fuzz
seconds=${FUZZ_SECONDS:-20}

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVEX_BUILD_FUZZ=ON -DKORVEX_SANITIZE=ON -DKORVEX_BUILD_TESTS=OFF -DKORVEX_BUILD_BENCH=OFF
fi
cmake --build "$dir" --target korvex_fuzzers

export LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp"
status=0
for source in fuzz/*Fuzzer.cpp; do
  name=$(basename "$source" .cpp)
  work=$(mktemp -d)
  # The fuzzer adds what it finds to its corpus folder: work on a copy, keep the seeds small.
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/"; fi
  args=(-max_total_time="$seconds" -malloc_limit_mb=64 -rss_limit_mb=1024
        -print_final_stats=1 -artifact_prefix="$dir/$name-")
  if [ -f "fuzz/$name.dict" ]; then args+=(-dict="fuzz/$name.dict"); fi
  echo "== $name (${seconds}s)"
  if ! "$dir/fuzz/$name" "${args[@]}" "$work"; then
    echo "$name failed: see $dir/$name-*"
    status=1
  fi
  rm -rf "$work"
done
exit $status
