#!/usr/bin/env bash
# Installs what building and running tillgate need on Debian (run as root):
# the compiler and build tools and the JSON library, which libtillgate links
# as a shared library. What only the tests need, scripts/setup-test.sh adds;
# the Windows build installs its own (scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")"
bash apt-install.sh cmake ninja-build g++ libjansson-dev
