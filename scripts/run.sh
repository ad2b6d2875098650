#!/usr/bin/env bash
# Builds the library, tillprobe and the test terminal tillterm, then runs a
# purchase: tillterm plays the POS terminal on a loopback port and tillprobe
# runs operation 1 (amount 1.23, currency 643) against it through the library.
#
#   TG_JOBS   parallel build jobs (default: the CPU count)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TG_JOBS:-$(nproc)}
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run -j"$jobs" --target tillgate tillprobe tillterm
bin=$PWD/build/run

# A base directory of its own with its "cashier.ini": the terminal's address
# and the console log at INFO. tillterm picks a free port and tells it on its
# first line, which a busy machine may take a while to show.
base=$(mktemp -d)
term_pid=
trap '[ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null; rm -rf "$base"' EXIT

echo "\$ tillterm --port 0"
"$bin/tillterm" --port 0 > "$base/tillterm.out" 2>&1 &
term_pid=$!
connection=
for _ in $(seq 600); do
  connection=$(sed -n 's/.*(connection=\(tcp:[^)]*\)).*/\1/p' "$base/tillterm.out")
  [ -n "$connection" ] && break
  kill -0 "$term_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$connection" ]; then
  cat "$base/tillterm.out"
  echo "tillterm did not start" >&2
  exit 1
fi
head -n 1 "$base/tillterm.out"
cat > "$base/cashier.ini" <<INI
[Main]
Connection = $connection
[Log]
Level = 3
Type = 1
INI

echo "\$ TILLGATE_PATH=$base/ tillprobe -o=1 -a=123 -c=643"
status=0
(cd "$bin" && TILLGATE_PATH="$base/" ./tillprobe -o=1 -a=123 -c=643) || status=$?
echo "tillprobe exit status: $status"
# The terminal ends with the register's close; one still waiting half a
# minute later (a register that never reached it) is ended.
end=$((SECONDS + 30))
while kill -0 "$term_pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
if kill -0 "$term_pid" 2>/dev/null; then
  echo "tillterm did not end within 30 s of tillprobe; ended"
  kill "$term_pid" 2>/dev/null
fi
wait "$term_pid" || true
term_pid=
echo
echo "--- the terminal's side"
cat "$base/tillterm.out"
echo "--- out-data file ($base/outdata.txt)"
cat "$base/outdata.txt"
echo "--- receipt file ($base/check.txt)"
cat "$base/check.txt" 2>/dev/null || echo "(none)"
