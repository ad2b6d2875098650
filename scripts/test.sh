#!/usr/bin/env bash
# Installs what the tests need (scripts/setup-test.sh), then checks the format,
# builds with ASan+UBSan and runs every test, builds with TSan and runs the
# thread tests, cross-builds for Windows and runs every test and three purchases
# across the systems under wine, runs each fuzz target for a bounded time and
# the benchmarks once. Every stage runs; the output ends with one line per
# stage (a failed one names its first failing tests and its log) and the
# verdict, and the exit status is 0 only when every stage passed.
#
#   TG_JOBS          parallel build and test jobs (default: the CPU count)
#   TG_FUZZ_SECONDS  time per fuzz target (default 10)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${TG_JOBS:-$(nproc)}
fuzz_seconds=${TG_FUZZ_SECONDS:-10}
logs=build/test-logs
summary=()
failed=0
# The longest a test may run before ctest ends it as hung.
test_limit=300

# Colours only on a terminal.
if [ -t 1 ]; then
  bold=$'\e[1m' red=$'\e[31m' green=$'\e[32m' plain=$'\e[0m'
  bench_color=true
  decolour() { cat; }
else
  bold= red= green= plain=
  bench_color=false
  export GTEST_COLOR=no
  # For programs that colour their output themselves.
  decolour() { sed -u 's/\x1b\[[0-9;]*m//g'; }
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

stage() { echo; echo "${bold}== $*${plain}"; }
# GoogleTest's temporary folder for the tests of a build, inside it: tests of
# another checkout that run on the same machine at the same time use folders
# of their own. (Under wine the prefix's own temporary folder is the build's.)
test_tmp() { mkdir -p "$1/test-tmp" && echo "$PWD/$1/test-tmp"; }
pass() { summary+=("${green}$*${plain}"); }
fail() { summary+=("${red}$*${plain}"); failed=1; }
# "100% tests passed, 0 tests failed out of 447" -> 447
test_count() { sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1; }
# ": A (Failed), B (Timeout) and 3 more": the first five tests of ctest's
# "The following tests FAILED:" list in the log; nothing when it has none.
failed_tests() {
  awk '/^The following tests FAILED:/ { listing = 1; next }
       listing && /^[ \t]+[0-9]+ - / {
         sub(/^[ \t]+[0-9]+ - /, "")
         sub(/  # GetParam\(\) = .* \(/, " (")  # the value of a parameterised test
         names[n++] = $0
         next
       }
       { listing = 0 }
       END {
         if (n == 0) exit
         printf ": "
         for (i = 0; i < n && i < 5; ++i) printf "%s%s", (i ? ", " : ""), names[i]
         if (n > 5) printf " and %d more", n - 5
       }' "$1"
}

bash scripts/setup-test.sh || { echo "scripts/setup-test.sh failed" >&2; exit 1; }
mkdir -p "$logs"

stage "Format"
format_ok=1
git ls-files '*.cc' '*.h' '*.c' | xargs clang-format --dry-run --Werror || format_ok=
# Every header is guarded as TILLGATE_<PATH>_H.
while IFS= read -r h; do
  want="#ifndef TILLGATE_$(echo "${h%.h}" | tr 'a-z/.-' 'A-Z___')_H"
  if [ "$(grep -m1 -E '^#(ifndef|pragma once)' "$h")" != "$want" ]; then
    echo "$h: the header guard is not ${want#\#ifndef }"
    format_ok=
  fi
done < <(git ls-files '*.h')
if [ -n "$format_ok" ]; then
  pass "format: clang-format clean, every header guarded as TILLGATE_<PATH>_H"
else
  fail "format: FAILED (see above)"
fi

stage "ASan + UBSan build, every test"
log=$logs/asan.log
: >"$log"
if cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTILLGATE_SANITIZE=ON >/dev/null &&
   cmake --build build/asan -j"$jobs" &&
   tmp=$(test_tmp build/asan) &&
   (cd build/asan && TEST_TMPDIR=$tmp ctest --output-on-failure -j"$jobs" --timeout "$test_limit" \
      --no-tests=error) 2>&1 |
     tee "$log"; then
  pass "sanitizer tests passed: $(test_count "$log") tests under ASan+UBSan"
else
  fail "sanitizer tests FAILED$(failed_tests "$log") (build/asan, $log)"
fi

stage "TSan build, thread tests"
log=$logs/tsan.log
: >"$log"
if cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTILLGATE_TSAN=ON >/dev/null &&
   cmake --build build/tsan -j"$jobs" &&
   tmp=$(test_tmp build/tsan) &&
   (cd build/tsan && TEST_TMPDIR=$tmp ctest --output-on-failure -j"$jobs" -L tsan \
      --timeout "$test_limit" --no-tests=error) 2>&1 |
     tee "$log"; then
  pass "thread tests passed: $(test_count "$log") tests under TSan"
else
  fail "thread tests FAILED$(failed_tests "$log") (build/tsan, $log)"
fi

stage "Windows build under wine"
log=$logs/windows.log
junit=$PWD/$logs/windows.xml
: >"$log"
export WINEPREFIX=$PWD/build/windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if TG_JOBS=$jobs bash scripts/build-windows.sh --tests >"$logs/windows-build.log" 2>&1; then
  # One wine server for the whole stage, with wine's own services started
  # once before the tests rather than by whichever test comes first. A test
  # runs once: its runner (build/windows/wine-run) starts a program again
  # only when wine itself started nothing.
  wineserver -p
  timeout -k 10 120 wine cmd /c exit </dev/null >/dev/null 2>&1
  (cd build/windows &&
     ctest --output-on-failure -j"$jobs" --timeout "$test_limit" --no-tests=error \
       --output-junit "$junit") 2>&1 |
    tee "$log"
  ctest_status=${PIPESTATUS[0]}
  bash scripts/interop-windows.sh build/asan build/windows 2>&1 | tee -a "$log"
  interop_status=${PIPESTATUS[0]}
  wineserver -k
  total=$(sed -n 's/.* tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  skipped=$(grep -c '\*\*\*Skipped' "$log")
  # Each reason once: the message under GoogleTest's "Skipped" line.
  reasons=$(grep -A1 -h 'Skipped$' "$junit" | grep -v -e 'Skipped$' -e '^--$' | sed 's/^ *//' |
            sort -u | paste -sd ';' | sed 's/;/; /g')
  # Starts that wine failed and wine-run or a test made again, from the tests' output.
  restarts=$(grep -o 'wine started nothing' "$junit" | wc -l)
  if [ "$ctest_status" -eq 0 ] && [ "$interop_status" -eq 0 ]; then
    pass "windows tests passed under wine: $((total - skipped)) passed, $skipped skipped ($reasons); 3 interop purchases; $restarts starts made again after wine started nothing"
  else
    failures=$(failed_tests "$log")
    if [ "$interop_status" -ne 0 ]; then
      [ -n "$failures" ] && failures="$failures; the interop purchases" ||
        failures=": the interop purchases"
    fi
    fail "windows tests FAILED under wine$failures (build/windows, $log)"
  fi
else
  fail "windows build FAILED ($logs/windows-build.log)"
fi

stage "Fuzz targets (${fuzz_seconds}s each)"
if CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DTILLGATE_FUZZ=ON >/dev/null && cmake --build build/fuzz -j"$jobs"; then
  found=
  for f in build/fuzz/tests/fuzz/*_fuzz; do
    [ -x "$f" ] || continue
    found=1
    name=$(basename "$f")
    corpus=build/fuzz/corpus/$name
    artifacts=build/fuzz/artifacts/$name
    log=$logs/$name.log
    mkdir -p "$corpus" "$artifacts"
    echo "-- $name"
    # libFuzzer ends itself after the time; a hung target is ended.
    fuzz_status=0
    timeout -k 10 $((fuzz_seconds + 300)) "$f" -max_total_time="$fuzz_seconds" \
      -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || fuzz_status=$?
    if [ "$fuzz_status" -eq 0 ]; then
      runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log" | tail -n 1)
      tail -n 2 "$log"
      pass "fuzz $name: ${runs:-? runs}, no crash"
    elif [ "$fuzz_status" -eq 124 ]; then
      tail -n 30 "$log"
      fail "fuzz $name: did not end within $((fuzz_seconds + 300)) s ($log)"
    else
      tail -n 30 "$log"
      fail "fuzz $name: CRASH (input in $artifacts/, $log)"
    fi
  done
  [ -n "$found" ] || fail "fuzz: no target built"
else
  fail "fuzz: build FAILED (build/fuzz)"
fi

stage "Benchmarks (one short run)"
if cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILLGATE_BENCH=ON \
     -DBUILD_TESTING=OFF >/dev/null && cmake --build build/release -j"$jobs"; then
  found=
  for b in build/release/bench/*_bench; do
    [ -x "$b" ] || continue
    found=1
    name=$(basename "$b")
    log=$logs/$name.log
    echo "-- $name"
    if timeout -k 10 600 "$b" --benchmark_min_time=0.05 --benchmark_color="$bench_color" 2>&1 |
         decolour | tee "$log"; then
      ratios=$(grep -E '^ratio ' "$log" || grep -iw 'ratio' "$log" || true)
      if [ -n "$ratios" ]; then
        while IFS= read -r line; do pass "bench $name: $line"; done <<<"$ratios"
      else
        pass "bench $name: ran, no ratio line"
      fi
    else
      fail "bench $name: FAILED ($log)"
    fi
  done
  [ -n "$found" ] || fail "bench: no benchmark built"
else
  fail "bench: build FAILED (build/release)"
fi

echo
echo "${bold}== Summary${plain}"
printf '%s\n' "${summary[@]}"
if [ "$failed" -eq 0 ]; then
  echo "${bold}${green}verdict: PASS${plain}"
else
  echo "${bold}${red}verdict: FAIL${plain}"
fi
exit "$failed"
