#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build over a copy of its corpus. The
# total time is fixed: it is shared out evenly, so adding a target shortens
# each run instead of lengthening CI. A target's line in fuzzers.txt reads
# name=corpus folders (;-separated)|dictionary|own-seeds: a dictionary, when
# named, is passed; a target whose seeds are made from the fixture set for it
# (own-seeds) does not take the set itself, which it would spend its time
# reading in.
# An input that crashed a target, timed out or ran out of memory is kept in
# FUZZ_BUILD/fuzz/findings (named after its target), where it outlives the
# run's scratch copies, and the run fails naming it.
set -euo pipefail
# usage: fuzz-run.sh FUZZ_BUILD TOTAL_SECONDS FIXTURE_FOLDER
build=$1
total=${2:-120}
fixtures=${3:-}
list=$build/fuzz/fuzzers.txt
[ -s "$list" ] || exit 0
count=$(grep -c '=' "$list" || true)
[ "$count" -gt 0 ] || exit 0
seconds=$(( total / count ))
[ "$seconds" -ge 2 ] || seconds=2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$build/fuzz/findings
mkdir -p "$findings"
while IFS='=' read -r name rest; do
  [ -n "$name" ] || continue
  IFS='|' read -r dirs dictionary flags <<< "$rest"
  dict=()
  [ -n "$dictionary" ] && dict=(-dict="$dictionary")
  exe=$build/fuzz/libfuzzer/$name
  [ -x "$exe" ] || continue
  mkdir -p "$work/$name"
  [ -n "$fixtures" ] && [ -d "$fixtures" ] && [ "$flags" != own-seeds ] && cp -r "$fixtures"/. "$work/$name"/
  for d in ${dirs//;/ }; do
    [ -d "$d" ] && cp -r "$d"/. "$work/$name"/ 2>/dev/null || true
  done
  # its own runtime and temporary folders, which go with the run's scratch copies
  mkdir -m 700 "$work/$name.run" "$work/$name.tmp"
  echo "fuzzing $name for ${seconds}s"
  # ASan keeps freed memory in quarantine and caches, so the resident size grows
  # well past the live heap; single allocations are still capped at 2 GiB.
  ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=64:allocator_release_to_os_interval_ms=500 \
  XDG_RUNTIME_DIR=$work/$name.run TMPDIR=$work/$name.tmp \
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=6144 -malloc_limit_mb=2048 \
    -artifact_prefix="$findings/$name-" "${dict[@]}" "$work/$name" > "$work/$name.log" 2>&1 || {
    tail -50 "$work/$name.log"
    echo "$name failed; inputs kept:"
    find "$findings" -maxdepth 1 -type f -name "$name-*" -print
    exit 1
  }
done < "$list"
