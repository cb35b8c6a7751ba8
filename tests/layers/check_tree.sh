#!/bin/sh
# check_tree.sh <python> <check script> <tree> <expected output>
# The check fails on the tree and prints exactly the expected lines.
out=$("$1" "$2" "$3")
status=$?
if [ "$status" -ne 1 ]; then
    echo "exit status $status, expected 1"
    exit 1
fi
printf '%s\n' "$out" | diff "$4" - || exit 1
