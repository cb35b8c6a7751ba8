#!/bin/sh
# The fuzz run over a stand-in build whose one target crashes at once: the
# run fails, and the crashing input outlives it, where its output says. The
# target had runtime and temporary folders of its own, gone with the run.
# usage: fuzz_run_keeps_findings.sh FUZZ_RUN_SCRIPT SCRATCH_FOLDER
set -eu
script=$1
work=$2
rm -rf "$work"
mkdir -p "$work/build/fuzz/libfuzzer" "$work/corpus"
echo seed > "$work/corpus/seed"
printf 'crasher=%s||\n' "$work/corpus" > "$work/build/fuzz/fuzzers.txt"
# Writes its input where libFuzzer would and fails as libFuzzer does.
cat > "$work/build/fuzz/libfuzzer/crasher" <<'TARGET'
#!/bin/sh
for a; do
  case $a in -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;; esac
done
printf 'boom' > "${prefix}crash-0001"
printf '%s\n%s\n' "${TMPDIR:-}" "$(stat -c %a "${XDG_RUNTIME_DIR:-/}")" > "${prefix}folders"
[ -n "${TMPDIR:-}" ] && [ "$TMPDIR" != "${OUTER_TMPDIR:-}" ] && touch "$TMPDIR/left-behind"
echo "Test unit written to ${prefix}crash-0001"
exit 1
TARGET
chmod +x "$work/build/fuzz/libfuzzer/crasher"
if OUTER_TMPDIR=${TMPDIR:-} bash "$script" "$work/build" 2 > "$work/out" 2>&1; then
  echo "a crash did not fail the run"
  exit 1
fi
kept=$work/build/fuzz/findings/crasher-crash-0001
[ "$(cat "$kept" 2>/dev/null)" = boom ] || { echo "the crashing input is gone"; cat "$work/out"; exit 1; }
grep -qxF "$kept" "$work/out" || { echo "the output does not name the kept input"; cat "$work/out"; exit 1; }
{ read -r tmp; read -r mode; } < "$work/build/fuzz/findings/crasher-folders"
[ -n "$tmp" ] && [ "$tmp" != "${TMPDIR:-}" ] || { echo "the target had no temporary folder of its own"; exit 1; }
[ ! -e "$tmp" ] || { echo "the target's temporary folder outlived the run"; exit 1; }
[ "$mode" = 700 ] || { echo "the target's runtime folder was not private ($mode)"; exit 1; }
rm -rf "$work"
