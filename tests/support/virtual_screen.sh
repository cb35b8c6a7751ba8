#!/bin/sh
# Runs a program on a virtual X screen of its own and ends the screen after:
#   sh virtual_screen.sh <Xvfb> <width>x<height>x<depth> <program> [argument...]
# The server takes the first display number no other server holds and names
# it (-displayfd), so that screens started at once, by tests run together or
# by other builds on the machine, never take the same number. It never
# resets (-noreset): by default it resets when its last client leaves, and a
# client connecting meanwhile (a test's next window, a program it starts) is
# refused. Programs on it find no session bus.
set -u
xvfb=$1 screen=$2
shift 2
dir=$(mktemp -d) || exit 1
mkfifo "$dir/display" || exit 1
"$xvfb" -displayfd 3 -noreset -nolisten tcp -screen 0 "$screen" 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# The number comes once the server takes connections; nothing, when it fails.
read -r display <"$dir/display" || display=
if [ -z "$display" ]; then
  echo "virtual_screen.sh: $xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
# No session bus: with none named, D-Bus starts one for the display, forking
# from Qt's bus thread, and a sanitizer build's child could hang there in the
# allocator (a lock another thread held at the fork) before it ran the
# launcher, and the program with it. The address names nothing that exists.
DISPLAY=:$display DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-session-bus" "$@"
