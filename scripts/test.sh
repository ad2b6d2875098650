#!/usr/bin/env bash
# Builds tillgate and runs every test: ASan+UBSan (all tests), TSan (thread
# tests), a short bounded run of every fuzz target, and the benchmarks once.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${TG_FUZZ_SECONDS:-10}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== Format"
git ls-files '*.cc' '*.h' '*.c' | xargs clang-format --dry-run --Werror

echo "== ASan + UBSan build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTILLGATE_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
(cd build/asan && ctest --output-on-failure -j"$jobs")

echo "== TSan build (thread tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTILLGATE_TSAN=ON >/dev/null
cmake --build build/tsan -j"$jobs"
(cd build/tsan && ctest --output-on-failure -j"$jobs" -L tsan)

echo "== Fuzz targets (${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILLGATE_FUZZ=ON >/dev/null
cmake --build build/fuzz -j"$jobs"
for f in build/fuzz/tests/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  corpus="build/fuzz/corpus/$(basename "$f")"
  mkdir -p "$corpus"
  echo "-- $(basename "$f")"
  "$f" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
done

echo "== Benchmarks (short run)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLGATE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/release -j"$jobs"
for b in build/release/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "-- $(basename "$b")"
  "$b" --benchmark_min_time=0.05
done
