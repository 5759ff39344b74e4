#!/usr/bin/env bash
# The install test's set-up: the Debian packages built from this build tree
# (cpack), the application's package checked (lintian, its AppStream
# metainfo and desktop entry, its dependencies against what its binaries
# load), and its files laid out in a fresh root as dpkg lays them out, with
# the desktop database its trigger would update.
#
#   install-package.sh <build tree> <output folder>
set -euo pipefail
build=$1 out=$2
started=$SECONDS
rm -rf "$out"
mkdir -p "$out/packages" "$out/root"

cpack --config "$build/CPackConfig.cmake" -B "$out/packages" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
deb=$(ls "$out"/packages/lumora_*.deb)
dpkg-deb -x "$deb" "$out/root"
update-desktop-database "$out/root/usr/share/applications"

lintian --fail-on error --tag-display-limit 0 "$out"/packages/*.deb
appstreamcli validate --no-net "$out"/root/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$out/root/usr/share/applications/lumora.desktop"

# Every library an installed binary names is in a package the control file
# depends on: the dependencies are complete for a root that has only them.
depends=$(dpkg-deb -f "$deb" Depends)
declare -A listed=() needs=() paths=() owners=()
for entry in ${depends//,/ }; do
  [[ "$entry" =~ ^[a-z0-9][a-z0-9.+-]+$ ]] && listed[$entry]=1
done
while IFS= read -r -d '' file; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  for library in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    needs[$library]+="${file#"$out/root"} "
  done
done < <(find "$out/root" -type f -print0)
cache=$(ldconfig -p)
for library in "${!needs[@]}"; do
  path=$(awk -v name="$library" '$1 == name && /x86-64/ { print $NF; exit }' <<<"$cache")
  [[ -n "$path" ]] && paths[$library]=$(realpath "$path")
done
# One query for them all (merged /usr: a package may name either path).
while IFS= read -r line; do
  owner=${line%%: *} file=${line#*: }
  owners[$(basename "$file")]=${owner%%:*}
done < <(for path in "${paths[@]}"; do echo "$path"; echo "${path#/usr}"; done | xargs dpkg -S 2>/dev/null || true)
missing=0
for library in "${!needs[@]}"; do
  owner=${owners[$(basename "${paths[$library]:-none}")]:-}
  if [[ -z "$owner" || -z "${listed[$owner]:-}" ]]; then
    echo "install-package: ${needs[$library]}need $library (${owner:-no package}), which Depends does not name" >&2
    missing=1
  fi
done
(( missing == 0 ))

echo "install-package: $(basename "$deb"): $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "install-package: Depends: $depends"
echo "install-package: built, checked and laid out in $(( SECONDS - started )) s"
