#!/usr/bin/env bash
# Three purchases across the systems, each ending with response_code=0 in
# the register's out-data file: the Linux tillterm against tillprobe.exe
# under wine over TCP, tillterm.exe under wine against the Linux tillprobe
# over TCP, and the Linux tillterm on a pseudo-terminal against tillprobe.exe
# over the serial port COM7 of the prefix, a link in its dosdevices folder.
#
#   scripts/interop-windows.sh <Linux build dir> <Windows build dir>
#
# The Windows build dir holds the wine prefix that scripts/build-windows.sh
# --tests made. Prints one line per purchase; the exit status is 0 when both
# passed.
set -uo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "$1")
windows=$(realpath "$2")
export WINEPREFIX=$windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
term_pid=
com_port=$WINEPREFIX/dosdevices/com7
cleanup() {
  [ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null
  rm -f "$com_port"
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for a terminal's banner in $1 and prints its connection setting. A
# pseudo-terminal's becomes the prefix's COM7, linked to it.
connection_of() {
  for _ in $(seq 200); do
    c=$(sed -n 's/.*(connection=\([a-z]*:[^)]*\)).*/\1/p' "$1" | tr -d '\r')
    if [ "${c#com:}" != "$c" ]; then
      ln -sfn "${c#com:}" "$com_port"
      c=com:COM7
    fi
    [ -n "$c" ] && { echo "$c"; return 0; }
    sleep 0.1
  done
  return 1
}

# purchase <name> <terminal command...> -- <register command...>: the
# register runs in $work/<name>, its base directory.
failed=0
purchase() {
  local name=$1 base=$work/$1
  shift
  local terminal=() register=()
  while [ "$1" != "--" ]; do terminal+=("$1"); shift; done
  shift
  register=("$@")
  mkdir -p "$base"
  "${terminal[@]}" > "$base/terminal.out" 2>&1 &
  term_pid=$!
  local connection
  if ! connection=$(connection_of "$base/terminal.out"); then
    echo "interop $name: FAILED, the terminal did not start"
    cat "$base/terminal.out"
    failed=1
    return
  fi
  printf '[Main]\nConnection = %s\n' "$connection" > "$base/cashier.ini"
  (cd "$base" && timeout 120 "${register[@]}" -o=1 -a=123 -c=643) > "$base/register.out" 2>&1
  local status=$?
  wait "$term_pid"
  term_pid=
  if [ "$status" -eq 0 ] && grep -qx 'response_code=0' "$base/outdata.txt" 2>/dev/null; then
    echo "interop $name: purchase ended with response_code=0 in outdata.txt"
  else
    echo "interop $name: FAILED (register exit status $status)"
    cat "$base/terminal.out" "$base/register.out" "$base/outdata.txt" 2>/dev/null
    failed=1
  fi
}

# tillprobe loads the library from the current directory (Linux) or from its
# own folder (Windows); TILLGATE_PATH is unset, so the base is the current
# directory.
unset TILLGATE_PATH
mkdir -p "$work/linux-terminal" "$work/windows-terminal" "$work/serial-line"
ln -s "$linux/libtillgate.so" "$work/windows-terminal/libtillgate.so"
purchase linux-terminal "$linux/tillterm" --port 0 -- wine "$windows/tillprobe.exe"
purchase windows-terminal wine "$windows/tillterm.exe" --port 0 -- "$linux/tillprobe"
purchase serial-line "$linux/tillterm" --pty -- wine "$windows/tillprobe.exe"
exit "$failed"
