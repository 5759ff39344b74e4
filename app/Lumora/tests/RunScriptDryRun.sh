#!/usr/bin/env bash
# scripts/run --dry-run and --help name what it builds, every name is a target
# of this tree, none is a test or a benchmark, and the dry run changes nothing.
# Arguments: the source folder and the build folder.
set -euo pipefail
source_dir=$1
build_dir=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

dry=$(HOME="$home" XDG_DATA_HOME="$home/data" "$source_dir/scripts/run" --dry-run -- --version)
help=$("$source_dir/scripts/run" --help)
listed=$(sed -n 's/^run: would build: //p' <<<"$dry")
[[ -n "$listed" ]] || { echo "the dry run names no targets:"; echo "$dry"; exit 1; }
grep -qxF "Targets it builds: $listed" <<<"$help" || { echo "--help names other targets:"; echo "$help"; exit 1; }
grep -qxF "run: would start $build_dir/app/Lumora/lumora --version" <<<"$dry" || { echo "$dry"; exit 1; }
grep -qxF "run: would put the application's icon under $home/data/icons/hicolor" <<<"$dry" || { echo "$dry"; exit 1; }
# Every local peer whose port is free is said to start.
for peer in "backend peer on 127.0.0.1:8787" "identity peer on 127.0.0.1:8790" "model store peer on 127.0.0.1:8789" \
  "voice agent peer on 127.0.0.1:8788"; do
  port=${peer##*:}
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
  grep -qxF "run: would start the local $peer" <<<"$dry" || { echo "the dry run does not start the $peer:"; echo "$dry"; exit 1; }
done

known=$(cmake --build "$build_dir" --target help | sed -n 's/^\([^ :]*\):.*/\1/p')
for target in $listed; do
  grep -qxF "$target" <<<"$known" || { echo "no target $target in $build_dir"; exit 1; }
  [[ "$target" != *Tests && "$target" != *Bench ]] || { echo "$target is a test or a benchmark"; exit 1; }
done
[[ -z "$(ls -A "$home")" ]] || { echo "the dry run wrote into the home folder:"; ls -R "$home"; exit 1; }
echo "$listed"
