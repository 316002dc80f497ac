#!/usr/bin/env bash
# cmake/SplitDebug.cmake as cmake --install runs it, under DESTDIR: an ELF
# file of the manifest is stripped and linked to its debug info under
# lib/debug/.build-id, which joins the manifest; an install over it leaves it
# as it is, its debug info still in the manifest; files outside the manifest, links and other files are not
# touched; a Debug install and one without objcopy keep the files as built.
#   split-debug-test.sh SOURCE_FOLDER OBJCOPY ELF_FILE
set -euo pipefail
source=$1
objcopy=$2
elf=$3
work=$(mktemp -d /tmp/velkor-split-XXXXXX)
# The run's own home: nothing reaches the home of whoever runs the tests.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/xdg-run
mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# split CONFIG OBJCOPY FILE...: the script over the manifest FILE... (paths
# under the prefix /p); sets manifest to the list it leaves, err to its
# warnings.
split() {
  local config=$1 tool=$2
  shift 2
  local files
  files=$(IFS=';' && echo "$*")
  printf '%s\n' "include(\"$source/cmake/SplitDebug.cmake\")" \
    'message("manifest=${CMAKE_INSTALL_MANIFEST_FILES}")' >"$work/run.cmake"
  DESTDIR=$work/dest cmake "-DCMAKE_INSTALL_CONFIG_NAME=$config" -DCMAKE_INSTALL_PREFIX=/p \
    "-DVELKOR_OBJCOPY=$tool" "-DCMAKE_INSTALL_MANIFEST_FILES=$files" -P "$work/run.cmake" \
    >"$work/out" 2>"$work/err" || fail "$config: $(cat "$work/err")"
  manifest=$(sed -n 's/^manifest=//p' "$work/err")
  err=$(grep -v '^manifest=' "$work/err" || true)
}

# A fresh prefix: the program, a copy outside the manifest, a link to it,
# and a text file.
fresh() {
  rm -rf "$work/dest"
  mkdir -p "$work/dest/p/bin" "$work/dest/p/lib"
  cp "$elf" "$work/dest/p/bin/prog"
  cp "$elf" "$work/dest/p/bin/other"
  ln -s prog "$work/dest/p/bin/link"
  echo text >"$work/dest/p/lib/notes.txt"
}
listed=(/p/bin/prog /p/bin/link /p/lib/notes.txt)

for case in "Debug $objcopy" "RelWithDebInfo $work/no-objcopy"; do
  set -- $case
  fresh
  split "$1" "$2" "${listed[@]}"
  cmp -s "$elf" "$work/dest/p/bin/prog" || fail "$1 with $2 changed the program"
  [ ! -e "$work/dest/p/lib/debug" ] || fail "$1 with $2 made lib/debug"
  [ "$manifest" = "$(IFS=';' && echo "${listed[*]}")" ] || fail "$1 with $2: manifest $manifest"
done
grep -q 'objcopy (binutils) was not found' <<<"$err" || fail "no warning without objcopy: $err"

fresh
split RelWithDebInfo "$objcopy" "${listed[@]}"
prog=$work/dest/p/bin/prog
grep -q ' \.debug_' <<<"$(readelf -S -W "$prog")" && fail "the program keeps its debug info"
id=$(readelf -n "$prog" | sed -n 's/^ *Build ID: //p')
debug=/p/lib/debug/.build-id/${id:0:2}/${id:2}.debug
[ -f "$work/dest$debug" ] || fail "no $debug under DESTDIR"
grep -q ' \.debug_info' <<<"$(readelf -S -W "$work/dest$debug" 2>/dev/null)" || fail "$debug holds no debug info"
grep -q "${id:2}.debug" <<<"$(readelf -p .gnu_debuglink "$prog")" || fail "no link to $debug"
[ "$manifest" = "$(IFS=';' && echo "${listed[*]};$debug")" ] || fail "manifest $manifest"
cmp -s "$elf" "$work/dest/p/bin/other" || fail "a file outside the manifest was changed"
[ "$(readlink "$work/dest/p/bin/link")" = prog ] || fail "the link was changed"
[ -z "$(find "$work/dest/p/lib/debug" -name '.section')" ] || fail "scratch left in lib/debug"

# Installed again with the file left in place as up to date.
cp "$prog" "$work/stripped"
split RelWithDebInfo "$objcopy" "${listed[@]}"
cmp -s "$work/stripped" "$prog" || fail "a second install changed the split program"
[ "$(find "$work/dest/p/lib/debug" -type f | wc -l)" -eq 1 ] || fail "a second debug file"
[ "$manifest" = "$(IFS=';' && echo "${listed[*]};$debug")" ] || fail "manifest again: $manifest"
echo "split, left alone when split, and kept as built in Debug and without objcopy"
