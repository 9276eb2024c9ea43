#!/usr/bin/env bash
# Runs tests/python/smoke.py with every CPython from 3.8 up found on the machine (Debian's and
# pyenv's), against the one abi3 build in brelvo/ (run `make` first).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ ! -f brelvo/_brelvo.abi3.so ]; then echo "brelvo/_brelvo.abi3.so missing: run make first" >&2; exit 2; fi
pythons=(/usr/bin/python3)
# Every CPython 3 that pyenv installed, wherever its root is.
if command -v pyenv >/dev/null 2>&1 && pyenv_root=$(pyenv root 2>/dev/null); then
  for dir in "$pyenv_root"/versions/3.*; do
    [ -x "$dir/bin/python3" ] && pythons+=("$dir/bin/python3")
  done
fi
failed=0
ran=0
for py in "${pythons[@]}"; do
  if ! "$py" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 8) else 1)' 2>/dev/null; then
    continue  # the module supports 3.8 and later
  fi
  ran=$((ran + 1))
  if ! (cd /tmp && PYTHONPATH="$root" "$py" "$root/tests/python/smoke.py"); then
    echo "FAILED: $py" >&2
    failed=$((failed + 1))
  fi
done
echo "$ran interpreters, $failed failed"
[ "$failed" -eq 0 ]
