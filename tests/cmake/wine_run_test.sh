#!/usr/bin/env bash
# The runner of the Windows tests (cmake/wine-run.sh.in) with a stand-in for
# wine: a program that leaves a service holding its output behind still ends
# the run when it ends, with its output and status; stdin reaches the
# program; a start in which wine ran nothing is made once more.
#
#   wine_run_test.sh <cmake/wine-run.sh.in>
set -u
template=$1
dir=$(mktemp -d)
trap 'kill $(cat "$dir"/service.pid 2>/dev/null) 2>/dev/null; rm -rf "$dir"' EXIT
mkdir -p "$dir/bin"
sed "s|@TG_WINEPREFIX@|$dir/prefix|" "$template" >"$dir/wine-run"

# The program's name says what it does. The first start of flaky.exe is one
# in which wine ran nothing.
cat >"$dir/bin/wine" <<EOF
#!/bin/sh
starts=\$((\$(cat "$dir/starts.\$1" 2>/dev/null || echo 0) + 1))
echo \$starts >"$dir/starts.\$1"
case "\$1" in
  service.exe)
    echo "service.exe ran"
    echo "service.exe to stderr" >&2
    # As wine's services: started with the program, holding its output.
    sleep 100 &
    echo \$! >"$dir/service.pid"
    exit 3 ;;
  stdin.exe)
    read -r line
    echo "stdin.exe read: \$line" ;;
  flaky.exe)
    [ "\$starts" -eq 1 ] && { echo "wine: could not load kernel32.dll"; exit 1; }
    echo "flaky.exe ran" ;;
esac
EOF
chmod +x "$dir/bin/wine"

failed=0
# run <program> <status wanted> <line wanted...>: the runner's output read
# through a pipe to its end, as ctest reads it.
run() {
  local program=$1 want=$2 start=$SECONDS status took line
  shift 2
  printf 'typed\n' | PATH=$dir/bin:$PATH bash "$dir/wine-run" "$program" 2>&1 | cat >"$dir/out"
  status=${PIPESTATUS[1]}
  took=$((SECONDS - start))
  echo "--- $program (status $status, output read to its end after $took s):"
  cat "$dir/out"
  if [ "$status" -ne "$want" ]; then
    echo "FAILED: $program: status $status, not $want"
    failed=1
  fi
  if [ "$took" -ge 30 ]; then
    echo "FAILED: $program: its output ended $took s after the start, not when it ended"
    failed=1
  fi
  for line in "$@"; do
    if ! grep -qxF "$line" "$dir/out"; then
      echo "FAILED: $program: no line \"$line\""
      failed=1
    fi
  done
}
run service.exe 3 "service.exe ran" "service.exe to stderr"
run stdin.exe 0 "stdin.exe read: typed"
run flaky.exe 0 "wine: could not load kernel32.dll" \
  "wine-run: wine started nothing (status 1); once more" "flaky.exe ran"
exit "$failed"
