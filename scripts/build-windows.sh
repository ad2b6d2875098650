#!/usr/bin/env bash
# Builds the Windows deliverables from the same sources with Debian's MinGW-w64
# cross compiler: build/windows/libtillgate.dll with its import library
# libtillgate.dll.a, tillprobe.exe and tillterm.exe (64-bit, self-contained:
# they import only Windows system DLLs). Run as root after scripts/setup.sh;
# it installs what it needs from Debian's packages itself.
#
# jansson 2.14 comes from Debian's source package (apt-get source with a
# deb-src line of its own for the archive this machine already uses; the
# machine's apt configuration is not touched) and is built static with the
# same toolchain.
#
#   --tests   also cross-build the test suite and make the wine prefix
#             (build/windows/wine) that runs it; scripts/test.sh uses this
#
#   TG_JOBS   parallel build jobs (default: the CPU count)
set -euo pipefail
cd "$(dirname "$0")/.."
tests=OFF
for arg in "$@"; do
  case "$arg" in
    --tests) tests=ON ;;
    *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
  esac
done
jobs=${TG_JOBS:-$(nproc)}
out=build/windows

packages=(g++-mingw-w64-x86-64-posix dpkg-dev cmake ninja-build)
[ "$tests" = ON ] && packages+=(wine64 wine googletest socat)
bash scripts/apt-install.sh "${packages[@]}"

# ---- jansson, static, for Windows ----
jansson_version=2.14-2
jdir=$PWD/$out/jansson
if [ ! -f "$jdir/prefix/lib/libjansson.a" ] || [ "$(cat "$jdir/version" 2>/dev/null)" != "$jansson_version" ]; then
  rm -rf "$jdir"
  mkdir -p "$jdir/apt/lists/partial"
  # The Debian archive and release that apt already uses here.
  read -r uri release < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' \
                            'Identifier: Packages' 'Origin: Debian' |
                          awk '$2 !~ /-/ { print; exit }')
  if [ -z "${uri:-}" ]; then
    echo "build-windows: no Debian archive in this machine's apt sources" >&2
    exit 1
  fi
  echo "deb-src $uri $release main" > "$jdir/apt/sources.list"
  apt_private=(-o "Dir::Etc::SourceList=$jdir/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
               -o "Dir::State::Lists=$jdir/apt/lists")
  apt-get -qq "${apt_private[@]}" update
  (cd "$jdir" && apt-get -qq "${apt_private[@]}" source --download-only "jansson=$jansson_version")
  (cd "$jdir" && dpkg-source -x "jansson_$jansson_version.dsc" src >/dev/null)
  cmake -S "$jdir/src" -B "$jdir/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DJANSSON_BUILD_SHARED_LIBS=OFF -DJANSSON_BUILD_DOCS=OFF -DJANSSON_EXAMPLES=OFF \
    -DJANSSON_WITHOUT_TESTS=ON -DCMAKE_INSTALL_PREFIX="$jdir/prefix" >/dev/null
  cmake --build "$jdir/build" -j"$jobs" >/dev/null
  cmake --install "$jdir/build" >/dev/null
  echo "$jansson_version" > "$jdir/version"
fi

# ---- the library, the programs and, with --tests, the test suite ----
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION_RELEASE=OFF \
  -DTILLGATE_JANSSON_ROOT="$jdir/prefix" -DBUILD_TESTING="$tests" >/dev/null
cmake --build "$out" -j"$jobs"

# A wine prefix of the build's own, made once (WINEDLLOVERRIDES keeps wine
# from waiting for the Mono and Gecko installers). Wine gives this machine's
# serial ports the first free COM numbers; COM1 is kept for a device that is
# not there, so that no test reaches a real port. The tests join COM20 and
# up in pairs through socat.
if [ "$tests" = ON ]; then
  export WINEPREFIX=$PWD/$out/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # The server writes the registry files when it ends; ports are placed when
  # the next one starts.
  stop_server() {
    wineserver -k 2>/dev/null || true
    timeout 60 wineserver -w 2>/dev/null || true
  }
  prefix_made() { [ -f "$out/wine/system.reg" ]; }
  com1_kept() { grep -q '^"COM1"="/nonexistent/tillgate-no-port"' "$out/wine/system.reg"; }
  # wine_until <check> <what> <wine arguments...>: runs wine until check
  # holds, twice at most (under load wine now and then fails to start a
  # program); stops the build with the reason when it never does.
  wine_until() {
    local check=$1 what=$2 status
    shift 2
    for attempt in 1 2; do
      status=0
      timeout -k 10 300 wine "$@" </dev/null >/dev/null 2>&1 || status=$?
      stop_server
      "$check" && return 0
      [ "$attempt" -eq 1 ] && echo "build-windows: $what failed (wine status $status); once more" >&2
    done
    echo "build-windows: $what failed twice (wine status $status); the tests cannot run without it" >&2
    exit 1
  }
  prefix_made || wine_until prefix_made "making the wine prefix $out/wine" wineboot -i
  com1_kept || wine_until com1_kept "keeping COM1 of $out/wine for no device" \
    reg add 'HKLM\Software\Wine\Ports' /v COM1 /d /nonexistent/tillgate-no-port /f
fi

echo "build-windows: $out/libtillgate.dll, $out/libtillgate.dll.a, $out/tillprobe.exe, $out/tillterm.exe"
