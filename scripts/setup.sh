#!/usr/bin/env bash
# Installs what building and running tillgate need on Debian (run as root):
# the compiler and build tools and the JSON library, which goes into
# libtillgate statically. What only the tests need, scripts/setup-test.sh adds.
set -euo pipefail
cd "$(dirname "$0")"
bash apt-install.sh cmake ninja-build g++ libjansson-dev
