#!/usr/bin/env bash
# A program of one's own builds against the installed package and sells a
# receipt on the emulator: examples/sale.c compiled by cc alone and
# examples/sale.cpp by c++, both with the flags pkg-config gives for the
# prefix, the C one over a pty and the C++ one over TCP, then the same sale
# from Python's ctypes, the installed script on both roads and a program that
# imports it over TCP; each prints the receipt's fiscal sign. Each finds a
# receipt left open by a run that stopped after its first item, and cancels
# it: sold into it, its close would answer 69.
#   client-test.sh BUILD_FOLDER
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/velkor-client-XXXXXX)
# The run's own home: nothing reaches the home of whoever runs the tests.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/xdg-run
mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"
emu=""
stop_emulator() {
  if [ -n "$emu" ]; then
    kill "$emu" 2>/dev/null && wait "$emu" 2>/dev/null || true
    emu=""
  fi
}
trap 'stop_emulator; rm -rf "$work"' EXIT

prefix=$work/prefix
DESTDIR="" cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
flags=$(pkg-config --cflags --libs velkor)
echo "pkg-config: $flags"
# Only the prefix is named: the headers need nothing of the build tree.
if grep -q "$build" <<<"$flags"; then echo "FAIL: the flags name the build tree"; exit 1; fi
# shellcheck disable=SC2086
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$work/sale-c" "$src/examples/sale.c" $flags
# shellcheck disable=SC2086
c++ -std=c++20 -Wall -Wextra -Werror -o "$work/sale-cpp" "$src/examples/sale.cpp" $flags

# A malformed register gets the usage line and status 2, before any call.
for program in sale-c sale-cpp; do
  for args in COM COMx host: :7778 127.0.0.1:port "COM1 extra"; do
    status=0
    # shellcheck disable=SC2086
    "$work/$program" $args 2>"$work/err" >/dev/null || status=$?
    if [ "$status" != 2 ] || ! grep -q '^Usage: sale' "$work/err"; then
      echo "FAIL: $program $args: status $status, $(cat "$work/err")"
      exit 1
    fi
  done
done
client=$prefix/share/doc/velkor/examples/ctypes_client.py
for where in COM COMx COM1x host: :7778 127.0.0.1:port; do
  status=0
  python3 "$client" "$prefix" "$where" 2>"$work/err" >/dev/null || status=$?
  if [ "$status" != 2 ] || ! grep -q '^usage: ctypes_client.py PREFIX COMn|HOST:PORT' "$work/err" ||
    grep -q Traceback "$work/err"; then
    echo "FAIL: ctypes_client.py $where: status $status, $(cat "$work/err")"
    exit 1
  fi
done

unset LD_LIBRARY_PATH
export VELKOR_ROOT=$work/root
"$prefix/bin/velkor-regsvr" /s "$prefix/lib/velkor/libvelkor.so"

# check OUTPUT NAME: the sale's fiscal sign was printed.
check() {
  echo "$1"
  grep -Eq '^FiscalSign: [0-9]+$' <<<"$1" || { echo "FAIL: $2 printed no fiscal sign"; exit 1; }
}

# left_open CONNECTION-LINES: a run that stopped after its first item, whose
# 100.00 is more than any example pays.
left_open() {
  printf '%s\n' "$@" 'Password = 30' 'Connect' 'CheckType = 1' 'Department = 1' 'Tax1 = 1' \
    'PaymentTypeSign = 4' 'PaymentItemSign = 1' 'Quantity = 1' 'Price = 100' \
    'StringForPrinting = "Забытое"' 'FNOperation' 'Disconnect' |
    "$prefix/bin/velkor-script" - >/dev/null
}
# check_cancelled OUTPUT NAME: the left receipt was cancelled, then the sale made.
check_cancelled() {
  check "$1" "$2"
  grep -q '^CancelCheck: 0' <<<"$1" || { echo "FAIL: $2 did not cancel the receipt left open"; exit 1; }
}
pty_lines=('ConnectionType = 0' 'ComNumber = 1' 'BaudRate = 6')

coproc EMU { exec "$prefix/bin/velkor-emulator" --pty --protocol 1; }
emu=$EMU_PID
read -r -t 10 pty <&"${EMU[0]}"
"$prefix/bin/velkor-reg" add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "$pty" /t REG_SZ /d COM1 /f >/dev/null
left_open "${pty_lines[@]}"
check_cancelled "$(cd "$work" && ./sale-c COM1)" sale.c
left_open "${pty_lines[@]}"
check_cancelled "$(cd "$work" && python3 "$client" "$prefix" COM1)" "ctypes_client.py on COM1"
stop_emulator

coproc EMU { exec "$prefix/bin/velkor-emulator" --tcp 0 --protocol 1; }
emu=$EMU_PID
read -r -t 10 port <&"${EMU[0]}"
tcp_lines=('ConnectionType = 6' 'IPAddress = "127.0.0.1"' "TCPPort = $port")
left_open "${tcp_lines[@]}"
check_cancelled "$(cd "$work" && ./sale-cpp "127.0.0.1:$port")" sale.cpp
left_open "${tcp_lines[@]}"
check_cancelled "$(cd "$work" && python3 "$client" "$prefix" "127.0.0.1:$port")" ctypes_client.py
# A program of its own imports it: the object opened, connected and released
# by its functions.
check "$(cd "$work" && PYTHONPATH=$(dirname "$client") python3 -c '
import sys, ctypes_client as c
with c.open_driver(sys.argv[1]) as drv:
    c.connect(drv, sys.argv[2])
    c.sell(drv)
    drv.call("Disconnect")
' "$prefix" "127.0.0.1:$port")" "a program importing ctypes_client.py"
# A failure is reported with its text and an exit status.
stop_emulator
if out=$(cd "$work" && ./sale-c "127.0.0.1:$port"); then echo "FAIL: no device, yet success"; exit 1; fi
echo "$out"
grep -q '^Connect: -' <<<"$out" || { echo "FAIL: the failed Connect was not printed"; exit 1; }
echo "programs of one's own work"
