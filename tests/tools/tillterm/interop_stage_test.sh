#!/usr/bin/env bash
# The interop stage (scripts/interop-windows.sh) with registers that fail at
# once and terminals that wait for ever: it ends, counts each purchase as
# failed and shows what both sides said.
#
#   interop_stage_test.sh <the stage's script>
set -u
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/linux" "$dir/windows/wine/dosdevices" "$dir/bin"

# A terminal that prints tillterm's banner and waits; registers that exit 1;
# wine starts the same stand-ins.
cat >"$dir/linux/tillterm" <<'EOF'
#!/bin/sh
case " $* " in
  *" --pty "*) echo "tillterm: waiting on /dev/null (connection=com:/dev/null)" ;;
  *) echo "tillterm: waiting on 127.0.0.1:9 (connection=tcp:127.0.0.1:9)" ;;
esac
exec sleep 600
EOF
printf '#!/bin/sh\necho "tillprobe: the library did not load"\nexit 1\n' >"$dir/linux/tillprobe"
cat >"$dir/bin/wine" <<EOF
#!/bin/sh
case "\$1" in
  *tillterm.exe) shift; exec "$dir/linux/tillterm" "\$@" ;;
esac
echo "wine: could not start \$1"
exit 1
EOF
chmod +x "$dir/linux/tillterm" "$dir/linux/tillprobe" "$dir/bin/wine"
touch "$dir/linux/libtillgate.so" "$dir/windows/tillprobe.exe" "$dir/windows/tillterm.exe"

start=$SECONDS
PATH=$dir/bin:$PATH timeout 400 bash "$script" "$dir/linux" "$dir/windows" >"$dir/out" 2>&1
status=$?
took=$((SECONDS - start))
echo "--- the stage said (status $status, after $took s):"
cat "$dir/out"
echo "---"

failed=0
check() {
  if ! eval "$1"; then
    echo "FAILED: $2"
    failed=1
  fi
}
check '[ "$status" -eq 1 ]' "exit status $status, not 1 (124: it did not end)"
for name in linux-terminal windows-terminal serial-line; do
  check "grep -q '^interop $name: FAILED (register exit status 1; the terminal did not end within 30 s' '$dir/out'" \
    "no failure line for $name"
done
check "[ \"\$(grep -c '^tillterm: waiting on' '$dir/out')\" -eq 3 ]" "not every terminal's output shown"
check "[ \"\$(grep -c -e '^wine: could not start' -e '^tillprobe: the library' '$dir/out')\" -eq 3 ]" \
  "not every register's output shown"
exit "$failed"
