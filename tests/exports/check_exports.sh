#!/bin/sh
# Fails when a shared library defines a dynamic symbol that no public header
# of that library declares with the library's export macro.
# usage: check_exports.sh <nm> <library.so> <include-folder> <EXPORT_MACRO>
nm_tool=$1
lib=$2
incdir=$3
macro=$4

declared=$(mktemp) || exit 2
defined=$(mktemp) || exit 2
trap 'rm -f "$declared" "$defined"' EXIT

# Names declared with the macro: the identifier before the first '(' of the
# line, or before the ';' for an object.
grep -h "$macro" "$incdir"/*.h | grep -v '^[[:space:]]*#' |
  sed -n -e "s/.*$macro[^(]*[^A-Za-z0-9_(]\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*(.*/\1/p" \
         -e "t" -e "s/.*$macro.*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*\(\[[^]]*\]\)*[[:space:]]*;.*/\1/p" |
  sort -u > "$declared"

# Symbols of the linker and of the sanitizer instrumentation are not ours.
"$nm_tool" -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' |
  grep -v -x -e _init -e _fini -e _edata -e _end -e __bss_start \
              -e '__odr_asan.*' -e '__asan_.*' -e '__ubsan_.*' -e '__sancov_.*' |
  sort -u > "$defined"

extra=$(comm -23 "$defined" "$declared")
if [ -n "$extra" ]; then
  echo "$lib exports symbols that no header of $incdir declares with $macro:"
  echo "$extra"
  exit 1
fi
echo "$lib: $(wc -l < "$defined") exports, all declared"
exit 0
