#!/usr/bin/env bash
# Runs every fuzz target of a build over its seed corpus for a bounded
# time. The corpus is copied to a scratch folder first, so the repository
# never changes; a finding fails the run and its input is printed in hex.
#   tests/fuzz/run.sh BUILD_DIR [TARGET...]   (FUZZ_SECONDS per target, 7)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run.sh BUILD_DIR [TARGET...]}"
shift
seconds="${FUZZ_SECONDS:-7}"

# The longest input worth trying per target: a little past the buffers
# each parser fills (128-byte slots, 64-byte paths, 126-byte lines).
declare -A max_len=(
  [print_text]=512 [ansi]=2048 [key_decoder]=512 [key_script]=256
  [values]=300 [merge_target_name]=160 [find_first]=96 [dos_names]=96
  [interpreter]=160 [fat_bpb]=1536 [fat_chain]=2048 [fat_directory]=4096 [fat_check]=4096
  [fat_vhd]=8192
)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$here"/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/voskari-fuzz-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"

failed=0
for name in "${targets[@]}"; do
  binary="$build/fuzz/${name}_fuzz"
  if [ ! -x "$binary" ]; then
    echo "fuzz $name: no binary at $binary" >&2
    failed=1
    continue
  fi
  mkdir -p "$work/corpus/$name"
  cp "$here/corpus/$name/"* "$work/corpus/$name/" 2>/dev/null || true
  log="$work/$name.log"
  if TMPDIR="$work/tmp" "$binary" -max_total_time="$seconds" \
      -max_len="${max_len[$name]:-256}" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/$name-" \
      "$work/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $name: ${runs:-?} runs, no finding"
  else
    failed=1
    echo "fuzz $name: FINDING" >&2
    grep -E 'ERROR|invariant broken|runtime error|SUMMARY|^    #[0-9] ' \
      "$log" | head -n 30 >&2 || tail -n 30 "$log" >&2
    for input in "$work/$name-"*; do
      [ -f "$input" ] || continue
      echo "input $(basename "$input") in hex:" >&2
      od -An -tx1 -v "$input" >&2
    done
  fi
done
exit "$failed"
