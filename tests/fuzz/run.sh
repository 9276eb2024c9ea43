#!/usr/bin/env bash
# Runs each fuzz target built by build.sh for a bounded time over its committed seed corpus,
# after replaying its committed regression inputs. New inputs go to <out-dir>/work/<target>,
# never into the committed corpus; crashes land in <out-dir>/artifacts/<target>/.
#
#   tests/fuzz/run.sh <out-dir> [seconds-per-target] [target...]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <out-dir> [seconds] [target...]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(cd "$1" && pwd)"
seconds="${2:-5}"
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for bin in "$out"/*_fuzz; do targets+=("$(basename "$bin" _fuzz)"); done
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for t in "${targets[@]}"; do
  bin="$out/${t}_fuzz"
  corpus="$root/tests/fuzz/corpus/$t"
  regressions="$root/tests/fuzz/regressions/$t"
  work="$out/work/$t"
  artifacts="$out/artifacts/$t/"
  mkdir -p "$work" "$artifacts" "$corpus"
  limits=(-rss_limit_mb=2048 -timeout=10 -malloc_limit_mb=2048)
  dict=()
  case "$t" in
    json_*|write) dict=(-dict="$root/tests/fuzz/json.dict") ;;
    xml|read|unzip) dict=(-dict="$root/tests/fuzz/xml.dict") ;;
  esac
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$bin" "${limits[@]}" "$regressions"/* >"$out/$t.regressions.log" 2>&1; then
      echo "FAIL $t: a regression input fails again (see $out/$t.regressions.log)"
      status=1
      continue
    fi
  fi
  if "$bin" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
       -artifact_prefix="$artifacts" "$work" "$corpus" >"$out/$t.log" 2>&1; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t.log" | grep -o '[0-9]*$' || true)"
    echo "ok   $t: ${runs:-?} runs in ${seconds}s"
  else
    echo "FAIL $t: see $out/$t.log and $artifacts"
    status=1
  fi
done
exit $status
