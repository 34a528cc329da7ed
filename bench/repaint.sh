#!/usr/bin/env bash
# The bytes and write calls a full menu repaint sends to a real terminal:
# filemenu runs under strace in an 80 x 25 tmux window; View is opened and
# cancelled at its confirmation bar, which repaints the whole menu.
set -uo pipefail
build=$(cd "$1" && pwd)
exe="$build/bin/filemenu"
[ -x "$exe" ] || { echo "repaint: $exe missing"; exit 0; }
command -v strace >/dev/null || { echo "repaint: strace missing (apt-get install strace)"; exit 0; }
work=$(mktemp -d)
sock="voskari-bench-$$"
log="$work/writes.log"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
  "cd $work && HOME=$work XDG_DATA_HOME=$work strace -tt -e trace=write -s 0 -o $log $exe"
step() { tmux -L "$sock" send-keys "$@"; sleep 0.4; }
sleep 0.8
step v; step Enter; step Enter; step Enter
step Escape
step x
step Escape
sleep 0.5
# Group the writes to the terminal by the quiet gaps between the keys.
awk '
  /write\(1,/ {
    split($1, t, ":"); now = t[1] * 3600 + t[2] * 60 + t[3];
    n = $NF + 0;
    if (last == "" || now - last > 0.2) { g++; }
    bytes[g] += n; calls[g]++; last = now;
  }
  END {
    for (i = 1; i <= g; i++) printf "paint %d: %d bytes in %d write call(s)\n", i, bytes[i], calls[i];
    printf "%-58s %10d %-6s target <= 1  %s\n", "write calls of the full menu repaint after a command", calls[6], "calls", calls[6] <= 1 ? "met" : "NOT met";
    printf "%-58s %10d bytes\n", "bytes of that repaint", bytes[6];
  }' "$log"
