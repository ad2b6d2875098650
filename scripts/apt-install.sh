#!/usr/bin/env bash
# Installs those of the named Debian packages that are missing, as root or
# through sudo. An argument "a|b" names alternatives: nothing is done when one
# of them is installed, else the first one that apt knows is installed.
set -euo pipefail
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "apt-install: run as root to install: $*" >&2; exit 1; }
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
updated=
update() {
  [ -n "$updated" ] && return
  "${as_root[@]}" apt-get update -qq
  updated=1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
known() { [ -n "$(apt-cache show --no-all-versions "$1" 2>/dev/null)" ]; }

missing=()
for arg in "$@"; do
  IFS='|' read -r -a alternatives <<<"$arg"
  found=
  for p in "${alternatives[@]}"; do
    installed "$p" && found=1 && break
  done
  [ -n "$found" ] && continue
  if [ ${#alternatives[@]} -eq 1 ]; then
    missing+=("$arg")
    continue
  fi
  update
  for p in "${alternatives[@]}"; do
    known "$p" && missing+=("$p") && found=1 && break
  done
  [ -n "$found" ] || { echo "apt-install: none of $arg is available" >&2; exit 1; }
done
[ ${#missing[@]} -eq 0 ] && exit 0
update
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
