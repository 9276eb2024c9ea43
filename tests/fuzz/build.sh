#!/usr/bin/env bash
# Builds every tests/fuzz/<target>_fuzz.cpp into a libFuzzer binary <out-dir>/<target>_fuzz,
# with AddressSanitizer and UndefinedBehaviorSanitizer. The core sources are compiled once
# into <out-dir>/obj with the same instrumentation and linked into each target.
#
#   tests/fuzz/build.sh <out-dir>        (JOBS=n limits parallel compiles; default 4)
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <out-dir>" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(mkdir -p "$1" && cd "$1" && pwd)"
jobs="${JOBS:-4}"
cxx="${CXX_FUZZ:-clang++-16}"
if ! command -v "$cxx" >/dev/null; then
  echo "$cxx not found: run tools/deps.sh fuzz" >&2
  exit 1
fi

# clang 16 with libstdc++ 12: <expected> is only enabled when __cpp_concepts announces the
# C++20 value, which clang 16 does not; restating the macro is safe, clang implements it.
flags=(-std=c++2b -O1 -g -fno-omit-frame-pointer
       -Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L
       -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I "$root/src")
core_flags=("${flags[@]}" -fsanitize=fuzzer-no-link)
link_libs=(-lcrypto -lz)

mkdir -p "$out/obj"
# Rebuild an object only when its source or any core header is newer.
newest_header="$(find "$root/src/brelvo_core" -name '*.hpp' -printf '%T@\n' | sort -n | tail -1)"
export cxx out root newest_header
export core_flags_str="${core_flags[*]}"
compile_one() {
  src="$1"
  rel="${src#$root/src/brelvo_core/}"
  obj="$out/obj/${rel//\//_}.o"
  if [ -f "$obj" ]; then
    obj_time="$(stat -c %Y "$obj")"
    src_time="$(stat -c %Y "$src")"
    if [ "$obj_time" -ge "$src_time" ] && [ "$obj_time" -ge "${newest_header%.*}" ]; then
      exit 0
    fi
  fi
  # shellcheck disable=SC2086
  $cxx $core_flags_str -c "$src" -o "$obj"
}
export -f compile_one
find "$root/src/brelvo_core" -name '*.cpp' | sort | xargs -P "$jobs" -I{} bash -c 'compile_one "$@"' _ {}

objs=()
while IFS= read -r src; do
  rel="${src#$root/src/brelvo_core/}"
  objs+=("$out/obj/${rel//\//_}.o")
done < <(find "$root/src/brelvo_core" -name '*.cpp' | sort)
export flags_str="${flags[*]}" objs_str="${objs[*]}" libs_str="${link_libs[*]}"
link_one() {
  name="$(basename "$1" .cpp)"
  # shellcheck disable=SC2086
  $cxx $flags_str -fsanitize=fuzzer "$1" $objs_str $libs_str -o "$out/$name"
}
export -f link_one
ls "$root"/tests/fuzz/*_fuzz.cpp | xargs -P "$jobs" -I{} bash -c 'link_one "$@"' _ {}
echo "built $(cd "$root/tests/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//' | tr '\n' ' ')in $out"
