#!/usr/bin/env bash
# Builds the library and tillprobe and shows tillprobe working: its help, then
# one operation against a configuration whose connection is a closed loopback
# port. Until the session engine is in place the library reports that no
# operation ran (result -1).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run -j"$(nproc)" --target tillgate tillprobe
cd build/run

echo "\$ tillprobe -help"
./tillprobe -help || true

# A base directory of its own: a connection to a loopback port nobody listens
# on, and the console log at INFO.
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()' 2>/dev/null || echo 9)
cat > "$base/cashier.ini" <<INI
[Main]
Connection = tcp:127.0.0.1:$port
[Log]
Level = 3
Type = 1
INI

echo
echo "\$ TILLGATE_PATH=$base tillprobe -o=1 -a=123 -c=643"
status=0
TILLGATE_PATH="$base" ./tillprobe -o=1 -a=123 -c=643 || status=$?
echo "exit status: $status"
echo "out-data file: $(cat "$base/outdata.txt" 2>/dev/null || echo '(none: no operation ran)')"
