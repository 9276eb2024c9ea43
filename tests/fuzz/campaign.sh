#!/usr/bin/env bash
# A longer fuzzing campaign: every target (or those named) for <seconds>, <parallel> at once,
# each on one core. Figures and findings go to <out-dir>/<target>.log and artifacts/.
#
#   tests/fuzz/campaign.sh <out-dir> <seconds> <parallel> [target...]
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 <out-dir> <seconds> <parallel> [target...]" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
out="$1" seconds="$2" parallel="$3"
shift 3
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$out"/*_fuzz; do targets+=("$(basename "$bin" _fuzz)"); done
fi
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} "$here/run.sh" "$out" "$seconds" {} || true
echo "target executions seconds findings"
for t in "${targets[@]}"; do
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t.log" | grep -o '[0-9]*$' || echo '?')"
  found="$(ls "$out/artifacts/$t" 2>/dev/null | wc -l)"
  echo "$t $runs $seconds $found"
done
