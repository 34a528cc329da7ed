#!/usr/bin/env bash
# Runs every benchmark and prints each figure next to its target.
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
echo "== Voskari benchmarks =="
"$build/bin/voskari_bench"
bash "$here/repaint.sh" "$build"
