#!/usr/bin/env bash
# Runs every fuzz target of a build over its seed corpus.
#
# By default the run is the same on every machine and every time: a fixed
# seed and a fixed number of runs (FUZZ_RUNS per target, 4000) from the
# saved corpus, copied to a scratch folder first so the repository never
# changes; a finding fails the run and its input is printed in hex.
#
# With --explore the run is for finding new faults: a fresh seed, a time
# bound (FUZZ_SECONDS per target, 60), and what it finds kept under
# FUZZ_KEEP (fuzz-findings/ by default): the inputs that found something,
# and the new inputs that reached new code, for the corpus.
#   tests/fuzz/run.sh [--explore] BUILD_DIR [TARGET...]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
explore=0
if [ "${1:-}" = "--explore" ]; then
  explore=1
  shift
fi
build="${1:?usage: run.sh [--explore] BUILD_DIR [TARGET...]}"
shift
if [ "$explore" = 1 ]; then
  keep="${FUZZ_KEEP:-fuzz-findings}"
  mkdir -p "$keep"
  keep="$(cd "$keep" && pwd)"
  budget=(-max_total_time="${FUZZ_SECONDS:-60}" -seed=0)
else
  budget=(-runs="${FUZZ_RUNS:-4000}" -seed=1)
fi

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
  if TMPDIR="$work/tmp" "$binary" "${budget[@]}" \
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
  if [ "$explore" = 1 ]; then
    # Kept: what failed, and the inputs the saved corpus does not have.
    mkdir -p "$keep/$name/corpus"
    for input in "$work/$name-"*; do
      [ -f "$input" ] && cp "$input" "$keep/$name/"
    done
    for input in "$work/corpus/$name/"*; do
      [ -e "$here/corpus/$name/$(basename "$input")" ] ||
        cp "$input" "$keep/$name/corpus/"
    done
  fi
done
if [ "$explore" = 1 ]; then
  echo "what the run found is in $keep (move an input into tests/fuzz/corpus to keep it)"
fi
exit "$failed"
