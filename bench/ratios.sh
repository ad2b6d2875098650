#!/usr/bin/env bash
# Runs every benchmark program of a Release build several times and prints,
# for each ratio, the median, the lowest and the highest value of the runs.
#
#   bench/ratios.sh [build dir, default build/bench] [runs, default 5]
#
# The D2UD and session benchmarks run with every thread on one CPU
# (TG_BENCH_CPU, default 0) when taskset exists, so that their ratios measure
# the work of each side rather than where the scheduler puts the threads (the
# session benchmark keeps to one CPU by itself as well).
set -euo pipefail
dir=${1:-build/bench}
runs=${2:-5}
cpu=${TG_BENCH_CPU:-0}
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT

for b in "$dir"/bench/*_bench; do
  [ -x "$b" ] || continue
  pin=()
  case "$(basename "$b")" in
    d2ud_bench | session_bench)
      if command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi
      ;;
  esac
  for ((i = 0; i < runs; ++i)); do
    "${pin[@]}" "$b" --benchmark_color=false 2>/dev/null | grep -E '^ratio [^ ]+ = [0-9.]+' >>"$lines" || true
  done
done

# "ratio NAME = VALUE  (goal >= GOAL; ...)" -> NAME VALUE GOAL, sorted by name, then value.
sed -E 's/^ratio ([^ ]+) = ([0-9.]+) +\((goal >= ([0-9.]+))?.*/\1 \2 \4/' "$lines" |
  sort -k1,1 -k2,2g |
  awk '{
    if (!($1 in n)) { order[++k] = $1; goal[$1] = ($3 == "" ? "-" : ">= " $3) }
    v[$1, ++n[$1]] = $2
  }
  END {
    printf "%-22s %8s %8s %8s %5s  %s\n", "ratio", "median", "min", "max", "runs", "goal"
    for (i = 1; i <= k; ++i) {
      r = order[i]; c = n[r]
      med = (c % 2) ? v[r, (c + 1) / 2] : (v[r, c / 2] + v[r, c / 2 + 1]) / 2
      printf "%-22s %8.3f %8.3f %8.3f %5d  %s\n", r, med, v[r, 1], v[r, c], c, goal[r]
    }
  }'
