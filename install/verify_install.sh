#!/usr/bin/env bash
# verify_install.sh BUILD_DIR PREFIX
# Installs BUILD_DIR into a temporary DESTDIR, then checks every installed
# service unit with systemd-analyze, rooted in that DESTDIR so that the
# programs the units start are the installed ones.
set -euo pipefail
build=$1 prefix=$2
dest=$(mktemp -d "${TMPDIR:-/tmp}/vox_install.XXXXXX")
trap 'rm -rf "$dest"' EXIT

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null
units_dir=$dest$prefix/lib/systemd/system
mapfile -t units < <(find "$units_dir" -maxdepth 1 -name '*.service' | sort)
[ ${#units[@]} -gt 0 ] || { echo "no units installed under $units_dir"; exit 1; }

# The targets and slices the units refer to come from this machine's systemd.
mkdir -p "$dest/usr/lib/systemd/system"
for f in /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice; do
  [ -e "$dest/usr/lib/systemd/system/${f##*/}" ] || cp -a "$f" "$dest/usr/lib/systemd/system/"
done

status=0
for unit in "${units[@]}"; do
  name=${unit##*/}
  if out=$(systemd-analyze verify --root="$dest" --man=no "$unit" 2>&1) && [ -z "$out" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name"; echo "$out" | sed 's/^/     /'
    status=1
  fi
  # Where the unit says the program runs, its resources must be.
  workdir=$(sed -n 's/^WorkingDirectory=//p' "$unit")
  if [ ! -d "$dest$workdir/resources" ]; then
    echo "FAIL $name: no resources folder in $workdir"
    status=1
  fi
done
exit $status
