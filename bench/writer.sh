#!/usr/bin/env bash
# Runs the writer benchmark and prints a table: bench/writer.sh <build-dir> [repeats]
# Each case runs in its own process (so its peak memory is its own), best time of the repeats.
set -euo pipefail
build=${1:-build}
repeats=${2:-3}
bin="$build/bench/brelvo_bench"
if [ ! -x "$bin" ]; then
  echo "benchmark not built: $bin (build with cmake first)" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cases="mixed-stream mixed-oneshot sheets-stream wide-stream"
if "$bin" mixed-peer "$out/probe.xlsx" >/dev/null 2>&1; then
  cases="mixed-stream mixed-oneshot sheets-stream mixed-peer wide-stream wide-peer"
fi
printf '%-14s %9s %9s %9s %12s %12s %10s %10s %10s %9s %8s\n' case cells total_s core_s "cells/s" file_bytes peak_MiB "peak/file" vm_MiB bound_s "x bound"
for c in $cases; do
  best=""
  for _ in $(seq "$repeats"); do
    line=$("$bin" "$c" "$out/$c.xlsx")
    if [ -z "$best" ] || awk -v a="$line" -v b="$best" 'BEGIN{split(a,x," ");split(b,y," ");exit !(x[4]<y[4])}'; then
      best=$line
    fi
  done
  echo "$best" | awk '{ printf "%-14s %9d %9.3f %9.3f %12.0f %12d %10.1f %10.2f %10.1f", $1, $2, $3, $4, $5, $6, $7, $7 / ($6 / 1048576), $9
    if ($1 ~ /peer/) printf " %9s %8s\n", "-", "-"; else printf " %9.3f %7.1fx\n", $10, $4 / $10 }'
done
echo "total_s: wall time of the case; core_s: processor time inside the writer (for the peer its whole run, as it writes as it goes); cells/s by core_s; peak: resident high-water mark of the process; vm: its peak address space"
echo "bound_s: processor time of writing the case's file bytes once into fresh memory and taking their CRC-32, the least a writer of that file does; x bound: core_s / bound_s (not shown for the peer, whose file is compressed)"
