#!/usr/bin/env bash
# Builds the library and tillprobe and shows tillprobe working.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/run -j"$(nproc)"
cd build/run
if [ -x tools/tillprobe/tillprobe ]; then
  ./tools/tillprobe/tillprobe -help
else
  echo "tillprobe is not built yet"
fi
