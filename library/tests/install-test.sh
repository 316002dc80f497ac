#!/usr/bin/env bash
# The installed package runs from its prefix alone: installed into a fresh
# prefix, no run path names the build tree, and with no LD_LIBRARY_PATH the
# installed tools register both libraries and drive the emulator, the texts
# in English from the installed catalogue.
#   install-test.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/velkor-install-XXXXXX)
emu=""
cleanup() {
  [ -n "$emu" ] && kill "$emu" 2>/dev/null && wait "$emu" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
DESTDIR="" cmake --install "$build" --prefix "$prefix" >/dev/null
for f in "$prefix"/bin/* "$prefix"/lib/velkor/*.so; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q "$build"; then
    echo "FAIL: the run path of $f names the build tree"
    exit 1
  fi
done
for mo in lib/velkor/locale/en/LC_MESSAGES/velkor.mo bin/locale/en/LC_MESSAGES/velkor.mo \
    bin/locale/en/LC_MESSAGES/Velprobe.mo bin/locale/en/LC_MESSAGES/Velwizard.mo; do
  [ -f "$prefix/$mo" ] || { echo "FAIL: no catalogue $mo"; exit 1; }
done
# The units start the installed programs.
for unit in velhost.service:velhost vellinkservice.service:vellink velwire@.service:velwire; do
  file=$prefix/lib/systemd/system/${unit%%:*}
  [ -f "$file" ] || { echo "FAIL: no $file"; exit 1; }
  grep -q "^ExecStart=$prefix/bin/${unit##*:}\( \|$\)" "$file" ||
    { echo "FAIL: ExecStart of $file is not the installed ${unit##*:}"; exit 1; }
done
[ -f "$prefix/lib/udev/rules.d/90-velwire.rules" ] || { echo "FAIL: no udev rule"; exit 1; }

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
  echo "$out" | grep -q "^$call: 0" || { echo "FAIL: $call"; exit 1; }
done
echo "$out" | grep -q 'No errors' || { echo "FAIL: the texts are not in English"; exit 1; }
echo "installed package works"
