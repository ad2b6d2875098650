#!/usr/bin/env bash
# Three purchases across the systems, each ending with response_code=0 in
# the register's out-data file: the Linux tillterm against tillprobe.exe
# under wine over TCP, tillterm.exe under wine against the Linux tillprobe
# over TCP, and the Linux tillterm on a pseudo-terminal against tillprobe.exe
# over the serial port COM7 of the prefix, a link in its dosdevices folder to
# a pseudo-terminal that socat relays to the terminal's. That pseudo-terminal
# is the controlling terminal of a session of its own, so that the wine
# server, which opens it for the port, does not take it for its own and is
# sent no hang-up (answered with a dump of all its objects) when it goes.
#
#   scripts/interop-windows.sh <Linux build dir> <Windows build dir>
#
# The Windows build dir holds the wine prefix that scripts/build-windows.sh
# --tests made. Prints one line per purchase; the exit status is 0 when all three
# passed.
set -uo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "$1")
windows=$(realpath "$2")
export WINEPREFIX=$windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
term_pid=
relay_pid=
com_port=$WINEPREFIX/dosdevices/com7
cleanup() {
  [ -n "$term_pid" ] && kill "$term_pid" 2>/dev/null
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null
  rm -f "$com_port"
  rm -rf "$work"
}
trap cleanup EXIT

# Waits (up to a minute: wine starts a program slowly on a busy machine) for
# the banner of the terminal $2 in $1 and prints its connection setting;
# fails at once when the terminal ends first.
connection_of() {
  local end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    c=$(sed -n 's/.*(connection=\([a-z]*:[^)]*\)).*/\1/p' "$1" | tr -d '\r')
    [ -n "$c" ] && { echo "$c"; return 0; }
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# finish <pid> <seconds>: the exit status of a background job that ends
# within that time; one that does not is ended (status 124, as timeout's).
finish() {
  local end=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null
    end=$((SECONDS + 5))
    while kill -0 "$1" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
    kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 124
  fi
  wait "$1"
}

# Both sides' output, after a failure.
show() {
  local base=$1
  echo "--- terminal:"
  cat "$base/terminal.out" 2>/dev/null
  if [ -f "$base/register.out" ]; then
    echo "--- register:"
    cat "$base/register.out"
  fi
  if [ -f "$base/outdata.txt" ]; then
    echo "--- outdata.txt:"
    cat "$base/outdata.txt"
  fi
}

# purchase <name> <terminal command...> -- <register command...>: the
# register runs in $work/<name>, its base directory, for two minutes at most;
# once it has ended, its terminal has half a minute to end too.
failed=0
purchase() {
  local name=$1 base=$work/$1
  shift
  local terminal=() register=()
  while [ "$1" != "--" ]; do terminal+=("$1"); shift; done
  shift
  register=("$@")
  mkdir -p "$base"
  # Made here, not by the job, which may open it only after the first look.
  : > "$base/terminal.out"
  "${terminal[@]}" >> "$base/terminal.out" 2>&1 &
  term_pid=$!
  local connection
  if ! connection=$(connection_of "$base/terminal.out" "$term_pid"); then
    finish "$term_pid" 0
    term_pid=
    echo "interop $name: FAILED, the terminal did not start"
    show "$base"
    failed=1
    return
  fi
  if [ "${connection#com:}" != "$connection" ]; then
    # The relay's shell leads a session of its own and opens the new
    # pseudo-terminal, its controlling terminal, before it names socat.
    rm -f "$com_port" "$work/relay.pid"
    (setsid sh -c 'socat "pty,raw,echo=0,link=$1" "$2,raw,echo=0" &
                  n=0; while [ ! -e "$1" ] && kill -0 $! 2>/dev/null && [ $n -lt 6000 ]; do
                    sleep 0.01; n=$((n + 1)); done
                  [ -e "$1" ] && exec 3<>"$1"; echo $! > "$3"; wait' relay \
      "$com_port" "${connection#com:}" "$work/relay.pid" </dev/null >/dev/null 2>&1 &)
    for _ in $(seq 600); do [ -s "$work/relay.pid" ] && break; sleep 0.1; done
    relay_pid=$(cat "$work/relay.pid" 2>/dev/null)
    connection=com:COM7
  fi
  printf '[Main]\nConnection = %s\n' "$connection" > "$base/cashier.ini"
  (cd "$base" && timeout -k 10 120 "${register[@]}" -o=1 -a=123 -c=643) > "$base/register.out" 2>&1
  local status=$? term_status=0
  finish "$term_pid" 30 || term_status=$?
  term_pid=
  if [ -n "$relay_pid" ]; then
    kill "$relay_pid" 2>/dev/null
    relay_pid=
  fi
  if [ "$status" -eq 0 ] && [ "$term_status" -eq 0 ] &&
     grep -qx 'response_code=0' "$base/outdata.txt" 2>/dev/null; then
    echo "interop $name: purchase ended with response_code=0 in outdata.txt"
  else
    local why="register exit status $status"
    if [ "$term_status" -eq 124 ]; then
      why="$why; the terminal did not end within 30 s of the register and was ended"
    else
      why="$why, terminal exit status $term_status"
    fi
    echo "interop $name: FAILED ($why)"
    show "$base"
    failed=1
  fi
}

# tillprobe loads the library from the current directory (Linux) or from its
# own folder (Windows); TILLGATE_PATH is unset, so the base is the current
# directory. A terminal waits up to a minute for each step of a register
# under wine.
unset TILLGATE_PATH
mkdir -p "$work/linux-terminal" "$work/windows-terminal" "$work/serial-line"
ln -s "$linux/libtillgate.so" "$work/windows-terminal/libtillgate.so"
step=(--timeout 60000)
purchase linux-terminal "$linux/tillterm" --port 0 "${step[@]}" -- wine "$windows/tillprobe.exe"
purchase windows-terminal wine "$windows/tillterm.exe" --port 0 "${step[@]}" -- "$linux/tillprobe"
purchase serial-line "$linux/tillterm" --pty "${step[@]}" -- wine "$windows/tillprobe.exe"
exit "$failed"
