#!/usr/bin/env bash
# Builds the library, tillprobe and the test terminal tillterm, then runs a
# purchase: tillterm plays the POS terminal on a loopback port and tillprobe
# runs operation 1 (amount 1.23, currency 643) against it through the library.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run -j"$(nproc)" --target tillgate tillprobe tillterm
bin=$PWD/build/run

# A base directory of its own with its "cashier.ini": the terminal's address
# and the console log at INFO.
base=$(mktemp -d)
term_pid=
trap '[ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null; rm -rf "$base"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
cat > "$base/cashier.ini" <<INI
[Main]
Connection = tcp:127.0.0.1:$port
[Log]
Level = 3
Type = 1
INI

echo "\$ tillterm --port $port"
"$bin/tillterm" --port "$port" > "$base/tillterm.out" 2>&1 &
term_pid=$!
for _ in $(seq 50); do
  grep -q . "$base/tillterm.out" 2>/dev/null && break
  sleep 0.1
done

echo "\$ TILLGATE_PATH=$base/ tillprobe -o=1 -a=123 -c=643"
status=0
(cd "$bin" && TILLGATE_PATH="$base/" ./tillprobe -o=1 -a=123 -c=643) || status=$?
echo "tillprobe exit status: $status"
wait "$term_pid" || true
term_pid=
echo
echo "--- the terminal's side"
cat "$base/tillterm.out"
echo "--- out-data file ($base/outdata.txt)"
cat "$base/outdata.txt"
echo "--- receipt file ($base/check.txt)"
cat "$base/check.txt" 2>/dev/null || echo "(none)"
