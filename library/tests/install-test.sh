#!/usr/bin/env bash
# The installed package runs from its prefix alone: installed into a fresh
# prefix, no run path names the build tree, an optimised build's files are
# stripped with their debug info under lib/debug by build id, and with no
# LD_LIBRARY_PATH the installed tools register both libraries and drive the
# emulator, the texts in English from the installed catalogue; the README,
# the manual and the examples are in share/doc/velkor.
#   install-test.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/velkor-install-XXXXXX)
# The run's own home: nothing reaches the home of whoever runs the tests.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/xdg-run
mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"
emu=""
cleanup() {
  [ -n "$emu" ] && kill "$emu" 2>/dev/null && wait "$emu" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
DESTDIR="" cmake --install "$build" --prefix "$prefix" >/dev/null
# bin holds only links to the programs beside the libraries.
for f in "$prefix"/bin/*; do
  [ -L "$f" ] && [ -f "$f" ] || { echo "FAIL: $f is not a link to a program"; exit 1; }
done
elves=()
for f in "$prefix"/lib/velkor/*; do
  [ -f "$f" ] && elves+=("$f")
done
for f in "${elves[@]}"; do
  runpath=$(grep -E 'R(UN)?PATH' <<<"$(readelf -d "$f")" || true)
  if [[ "$runpath" == *"$build"* ]]; then
    echo "FAIL: the run path of $f names the build tree"
    exit 1
  fi
done
for mo in velkor.mo Velprobe.mo Velwizard.mo; do
  [ -f "$prefix/lib/velkor/locale/en/LC_MESSAGES/$mo" ] || { echo "FAIL: no catalogue $mo"; exit 1; }
done
config=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [[ "$config" =~ ^(RelWithDebInfo|Release|MinSizeRel)$ ]]; then
  for f in "${elves[@]}"; do
    sections=$(readelf -S -W "$f")
    if grep -q ' \.debug_' <<<"$sections" || ! grep -q ' \.gnu_debuglink ' <<<"$sections"; then
      echo "FAIL: $f is not stripped with a link to its debug info"
      exit 1
    fi
    id=$(readelf -n "$f" | sed -n 's/^ *Build ID: //p')
    debug=$prefix/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ ${#id} -eq 40 ] && grep -q ' \.debug_line .*PROGBITS' <<<"$(readelf -S -W "$debug" 2>/dev/null)" ||
      { echo "FAIL: no debug info of $f at $debug"; exit 1; }
  done
  size=$(du -sm --exclude=debug "$prefix" | cut -f1)
  echo "installed prefix: ${size} MB without lib/debug"
  [ "$size" -lt 40 ] || { echo "FAIL: the prefix is $size MB without its debug info"; exit 1; }
fi
# The units start the installed programs.
for unit in velhost.service:velhost vellinkservice.service:vellink velwire@.service:velwire; do
  file=$prefix/lib/systemd/system/${unit%%:*}
  [ -f "$file" ] || { echo "FAIL: no $file"; exit 1; }
  grep -q "^ExecStart=$prefix/bin/${unit##*:}\( \|$\)" "$file" ||
    { echo "FAIL: ExecStart of $file is not the installed ${unit##*:}"; exit 1; }
done
[ -f "$prefix/lib/udev/rules.d/90-velwire.rules" ] || { echo "FAIL: no udev rule"; exit 1; }
# The README, every page of the manual, the examples and the changelog; the
# README's links to the manual lead to installed pages.
doc=$prefix/share/doc/velkor
src=$(cd "$(dirname "$0")/../.." && pwd)
for f in README.md examples/sale.c examples/sale.cpp examples/ctypes_client.py changelog.gz; do
  [ -f "$doc/$f" ] || { echo "FAIL: no $doc/$f"; exit 1; }
done
for page in "$src"/doc/*.md; do
  cmp -s "$page" "$doc/doc/${page##*/}" || { echo "FAIL: the manual's ${page##*/} is not installed"; exit 1; }
done
while read -r page; do
  [ -f "$doc/$page" ] || { echo "FAIL: the installed README links $page, which is not installed"; exit 1; }
done < <(grep -o '](doc/[^)#]*' "$doc/README.md" | cut -c3- | sort -u)
# Every file the install wrote is in its manifest, so that it can be taken
# away again.
while read -r f; do
  grep -qxF -- "$f" "$build/install_manifest.txt" || { echo "FAIL: $f is not in the manifest"; exit 1; }
done < <(find "$prefix" -type f -o -type l)

unset LD_LIBRARY_PATH
export VELKOR_ROOT=$work/root
mkdir -p "$VELKOR_ROOT/data/user/Korvath/Velkor"
printf '[Locale]\r\nLang=EN\r\n' >"$VELKOR_ROOT/data/user/Korvath/Velkor/locale.ini"
"$prefix/bin/velkor-regsvr" /s "$prefix/lib/velkor/libvelkor.so"
"$prefix/bin/velkor-regsvr" /s "$prefix/lib/velkor/libvelkor-ui.so"

coproc EMU { exec "$prefix/bin/velkor-emulator" --pty --protocol 2; }
emu=$EMU_PID
read -r -t 10 pty <&"${EMU[0]}"
"$prefix/bin/velkor-reg" add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "$pty" /t REG_SZ /d COM1 /f >/dev/null

out=$(printf '%s\n' 'ConnectionType = 0' 'ProtocolType = 1' 'ComNumber = 1' 'BaudRate = 6' \
  'Timeout = 500' 'Password = 30' 'Connect' 'GetECRStatus' 'Disconnect' |
  (cd "$work" && "$prefix/bin/velkor-script" --progid Addin.Velkor -))
echo "$out"
for call in Connect GetECRStatus Disconnect; do
  grep -q "^$call: 0" <<<"$out" || { echo "FAIL: $call"; exit 1; }
done
grep -q 'No errors' <<<"$out" || { echo "FAIL: the texts are not in English"; exit 1; }
echo "installed package works"
