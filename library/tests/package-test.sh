#!/usr/bin/env bash
# cpack -G DEB makes two packages from the build folder: velkor_VERSION_ARCH.deb,
# all a cash server without a display needs (the driver, its runtime,
# headers and pkg-config file, the command-line programs and the services
# that use no Qt), whose dependencies name no Qt or X library, and
# velkor-gui_VERSION_ARCH.deb, what needs Qt, depending on it. Each has its
# control fields with the dependencies dpkg-shlibdeps found, no debug info
# or test programs, and a -dbgsym package that holds the debug info of its
# files by build id; lintian finds nothing (where it is installed);
# unpacked, velkor alone runs in place with a VELKOR_ROOT of its own, as the
# README tells. Where a throwaway root can be made (an overlay of this
# machine's own root), both install there, their scripts make the users and
# folders and register the driver and its dialogs for the machine (whatever
# VELKOR_ROOT says, again after an aborted removal, and without systemd's
# tools too), the driver answers, a purge removes what they made, and velkor
# installs and works alone.
#   package-test.sh BUILD_FOLDER VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
arch=$(dpkg --print-architecture)
work=$(mktemp -d /tmp/velkor-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log") || {
  cat "$work/cpack.log"
  fail "cpack"
}
deb=$work/out/velkor_${version}_${arch}.deb
gui=$work/out/velkor-gui_${version}_${arch}.deb
dbgsym=$work/out/velkor-dbgsym_${version}_${arch}.ddeb
guidbgsym=$work/out/velkor-gui-dbgsym_${version}_${arch}.ddeb
for f in "$deb" "$gui" "$dbgsym" "$guidbgsym"; do
  [ -f "$f" ] || fail "no $(basename "$f"): $(ls "$work/out")"
  echo "$(basename "$f"): $(du -k "$f" | cut -f1) KB"
done

for field in Package:velkor "Version:$version" "Architecture:$arch"; do
  [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "${field%%:*} is not ${field#*:}"
done
[ "$(dpkg-deb -f "$gui" Package)" = velkor-gui ] || fail "velkor-gui's Package"
# has_depends PACKAGE FIELD LIB...: each LIB is named in the field.
has_depends() {
  local field
  field=$(dpkg-deb -f "$1" "$2")
  shift 2
  for lib in "$@"; do
    grep -q "\(^\|, \)$lib\( (\|,\|$\)" <<<"$field" || fail "lacks $lib: $field"
  done
}
has_depends "$deb" Depends libc6 libstdc++6 libsqlite3-0 libssl3 libusb-1.0-0
has_depends "$gui" Depends velkor libqt6widgets6 libqt6gui6 libqt6core6
[[ "$(dpkg-deb -f "$gui" Depends)" == *"velkor (= $version)"* ]] || fail "velkor-gui's velkor"
has_depends "$gui" Recommends qt6-translations-l10n
# What a machine without a display installs pulls no Qt or X library.
if grep -iE '(^|, )(libqt|qt6|libx|libgl|libegl|libwayland|libfontconfig|libfreetype)' \
    <<<"$(dpkg-deb -f "$deb" Depends)"; then
  fail "velkor depends on a Qt or X library: $(dpkg-deb -f "$deb" Depends)"
fi
[ "$(dpkg-deb -f "$dbgsym" Depends)" = "velkor (= $version)" ] || fail "velkor-dbgsym's Depends"
[ "$(dpkg-deb -f "$guidbgsym" Depends)" = "velkor-gui (= $version)" ] ||
  fail "velkor-gui-dbgsym's Depends"

contents() { dpkg-deb --contents "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
contents "$deb" >"$work/files"
contents "$gui" >"$work/gui-files"
core_programs=(velkor-reg velkor-regsvr velkor-script velkor-emulator vellink velwire)
gui_programs=(velhost velprobe velwizard)
expected=(/usr/lib/velkor/libvelkor.so /usr/lib/velkor/libvelkor-com.so
  /usr/lib/velkor/libvelkor-dispatch.so /usr/lib/velkor/locale/en/LC_MESSAGES/velkor.mo
  /usr/lib/systemd/system/vellinkservice.service /usr/lib/systemd/system/velwire@.service
  /usr/lib/udev/rules.d/90-velwire.rules
  /usr/lib/sysusers.d/velkor.conf /usr/lib/tmpfiles.d/velkor.conf
  /usr/share/doc/velkor/copyright /usr/share/doc/velkor/changelog.gz
  /usr/share/doc/velkor/README.md /usr/share/doc/velkor/doc/installing.md
  /usr/share/doc/velkor/examples/sale.c /usr/share/doc/velkor/examples/sale.cpp
  /usr/share/doc/velkor/examples/ctypes_client.py)
for p in "${core_programs[@]}"; do
  expected+=("/usr/bin/$p" "/usr/lib/velkor/$p" "/usr/share/man/man1/$p.1.gz")
done
expected+=(/usr/share/man/man5/velkor-script.5.gz /usr/include/velkor/velkor.h
  "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)/pkgconfig/velkor.pc")
for f in "${expected[@]}"; do
  grep -qx -- "$f" "$work/files" || fail "velkor lacks $f"
done
expected=(/usr/lib/velkor/libvelkor-ui.so /usr/lib/systemd/system/velhost.service
  /usr/lib/velkor/locale/en/LC_MESSAGES/Velprobe.mo
  /usr/lib/velkor/locale/en/LC_MESSAGES/Velwizard.mo
  /usr/share/doc/velkor-gui/copyright /usr/share/doc/velkor-gui/changelog.gz)
for p in "${gui_programs[@]}"; do
  expected+=("/usr/bin/$p" "/usr/lib/velkor/$p" "/usr/share/man/man1/$p.1.gz")
done
for f in "${expected[@]}"; do
  grep -qx -- "$f" "$work/gui-files" || fail "velkor-gui lacks $f"
done
both=$(comm -12 <(grep -v '/$' "$work/files" | sort) <(grep -v '/$' "$work/gui-files" | sort))
[ -z "$both" ] || fail "files in both packages: $both"
if grep -E '/lib/debug|_tests$|_bench$|^/usr/local|^/usr/bin/.*/.' "$work/files" "$work/gui-files"; then
  fail "a package holds debug info, test programs or folders in bin (above)"
fi

# Unpacked, the packages are the stripped install; every file's debug info
# is in its package's -dbgsym under its build id.
for pair in "$deb:$dbgsym" "$gui:$guidbgsym"; do
  p=${pair%%:*}
  d=${pair#*:}
  name=$(dpkg-deb -f "$p" Package)
  dpkg-deb -x "$p" "$work/$name"
  dpkg-deb -x "$d" "$work/$name-dbg"
  ids=" $(dpkg-deb -f "$d" Build-Ids) "
  for f in "$work/$name"/usr/lib/velkor/*; do
    [ -f "$f" ] || continue
    grep -q ' \.debug_' <<<"$(readelf -S -W "$f")" && fail "$f is not stripped"
    id=$(readelf -n "$f" | sed -n 's/^ *Build ID: //p')
    [ -n "$id" ] && [[ "$ids" == *" $id "* ]] || fail "$name's Build-Ids lacks $f's '$id'"
    [ -f "$work/$name-dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] ||
      fail "no debug file of $f"
  done
done
size=$(du -smc "$work/velkor" "$work/velkor-gui" | tail -1 | cut -f1)
echo "unpacked: $size MB"
[ "$size" -lt 40 ] || fail "the packages unpack to $size MB"

# Tried as the README tells, without touching the machine: velkor alone
# unpacked and run in place with a VELKOR_ROOT of its own.
(
  export PATH=$work/velkor/usr/bin:$PATH VELKOR_ROOT=$work/try
  unset LD_LIBRARY_PATH
  velkor-regsvr /s /i:user "$work/velkor/usr/lib/velkor/libvelkor.so"
  coproc TRY { exec velkor-emulator --pty --protocol 1; }
  read -r -t 10 pty <&"${TRY[0]}"
  velkor-reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "$pty" /t REG_SZ /d COM1 /f >/dev/null
  out=$(printf '%s\n' 'ProtocolType = 0' 'ComNumber = 1' 'Connect' 'Disconnect' |
    (cd "$work" && velkor-script -))
  grep -q '^Connect: 0' <<<"$out" || fail "the unpacked package: $out"
  # A program of one's own built against the unpacked package: its velkor.pc
  # finds the folder from its own place.
  pc=$(find "$work/velkor" -name velkor.pc)
  flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs velkor)
  [[ "$flags" == *"-I$work/velkor/usr/"* ]] || fail "velkor.pc's flags in the unpacked package: $flags"
  # shellcheck disable=SC2086
  cc -std=c11 -o "$work/sale" "$work/velkor/usr/share/doc/velkor/examples/sale.c" $flags
  timeout 120 "$work/sale" COM1 >"$work/sale.out" 2>&1 ||
    fail "sale against the unpacked package: $(cat "$work/sale.out")"
  kill "$TRY_PID"
  wait "$TRY_PID" 2>/dev/null || true
) || exit 1
[ -f "$work/try/config/user.db" ] || fail "the unpacked package registered elsewhere"

if command -v lintian >/dev/null; then
  lintian "$deb" "$gui" "$dbgsym" "$guidbgsym" 2>&1 | grep -v 'root privileges' |
    tee "$work/lintian" || true
  [ ! -s "$work/lintian" ] || fail "lintian"
else
  echo "lintian is not installed: not run"
fi

# The throwaway root: this machine's own, written only in an overlay that
# goes with the mount namespace.
mkdir -p "$work/upper" "$work/ov" "$work/merged"
if ! unshare -m sh -c "mount -t overlay overlay \
    -o lowerdir=/,upperdir=$work/upper,workdir=$work/ov $work/merged" 2>/dev/null; then
  echo "no overlay mount here: the package is not installed"
  exit 0
fi
cp "$deb" "$gui" "$dbgsym" "$guidbgsym" "$work/upper/"
cat >"$work/upper/check.sh" <<'EOF'
set -euo pipefail
fail() {
  echo "FAIL: $*"
  exit 1
}
# Each "FOLDER OWNER:GROUP MODE" as it is.
folders() {
  for d in "$@"; do
    set -- $d
    [ "$(stat -c '%U:%G %a' "$1")" = "$2 $3" ] || fail "$1 is $(stat -c '%U:%G %a' "$1"), not $2 $3"
  done
}
# The driver as the machine has it registered, found through its class
# registry, on a port the administrator mapped: connected, its status read.
# With "2", through the sharing server's class, which starts velhost.
status_call() {
  coproc EMU { exec velkor-emulator --pty --protocol 2; }
  read -r -t 10 pty <&"${EMU[0]}"
  velkor-reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "$pty" /t REG_SZ /d COM1 /f >/dev/null
  (cd /tmp && printf '%s\n' "ConnectionType = ${1:-0}" 'ProtocolType = 1' 'ComNumber = 1' \
    'BaudRate = 6' 'Timeout = 500' 'Password = 30' 'Connect' 'GetECRStatus' 'Disconnect' |
    velkor-script --progid Addin.Velkor -)
  kill "$EMU_PID"
  wait "$EMU_PID" 2>/dev/null || true
}
unset VELKOR_ROOT LD_LIBRARY_PATH XDG_CONFIG_HOME XDG_DATA_HOME XDG_RUNTIME_DIR
export HOME=/root LC_ALL=C.UTF-8
deb=$(ls /velkor_*.deb)
gui=$(ls /velkor-gui_*.deb)
# A VELKOR_ROOT left in root's environment relocates nothing of the machine's.
mkdir /tmp/elsewhere
VELKOR_ROOT=/tmp/elsewhere dpkg -i "$deb" "$gui" /velkor-dbgsym_*.ddeb /velkor-gui-dbgsym_*.ddeb \
  >/dev/null
[ -z "$(ls -A /tmp/elsewhere)" ] || fail "the scripts wrote under VELKOR_ROOT: $(ls /tmp/elsewhere)"
grep -q ':/var/lib/velhost:' <<<"$(getent passwd velhost)" || fail "no user velhost"
getent passwd vellink >/dev/null || fail "no user vellink"
[ "$(id -gn velhost)" = velkor ] || fail "velhost's group is not velkor"
grep -qw velkor <<<"$(id -Gn vellink)" || fail "vellink is not in velkor"
folders "/run/velkor/velhost velhost:velkor 750" "/var/lib/velkor root:root 755" \
  "/var/lib/velhost velhost:velkor 755" "/var/lib/Korvath/Ostvel root:velkor 3775" \
  "/var/lib/Korvath/Ostvel/Logs root:velkor 3775" \
  "/var/lib/Korvath/Ostvel/Documents/DB root:velkor 3775" \
  "/var/lib/Korvath/Ostvel/Documents/TXT root:velkor 3775"
velkor-reg query 'HKCR\Addin.Velkor\CLSID' >/dev/null || fail "the driver is not registered"
velkor-reg query 'HKCR\Addin.VelkorDialogs\CLSID' >/dev/null || fail "the dialogs are not registered"
velkor-reg query 'HKCR\VelhostLib.Velhost\CLSID' >/dev/null || fail "velhost's class is not registered"
# The service's settings written as its page says, before its first start.
runuser -u velhost -- env XDG_CONFIG_HOME=/var/lib/velhost velkor-reg add \
  'HKCU\SOFTWARE\Brenvik\Velkor\A4\Params' /v TCPEnabled /t REG_DWORD /d 1 /f ||
  fail "velhost's settings cannot be written before its first start"
# Installed again, as an upgrade is: the scripts run over what they made.
dpkg -i "$deb" "$gui" >/dev/null || fail "installing over the installed packages"
velkor-reg query 'HKCR\Addin.Velkor\CLSID' >/dev/null || fail "an upgrade unregistered the driver"
velkor-reg query 'HKCR\Addin.VelkorDialogs\CLSID' >/dev/null ||
  fail "an upgrade unregistered the dialogs"
velkor-reg query 'HKCR\VelhostLib.Velhost\CLSID' >/dev/null ||
  fail "an upgrade unregistered velhost's class"
/var/lib/dpkg/info/velkor-gui.prerm remove
velkor-reg query 'HKCR\VelhostLib.Velhost\CLSID' >/dev/null 2>&1 &&
  fail "prerm left velhost's class registered"
/var/lib/dpkg/info/velkor-gui.postinst abort-remove
# A removal that fails after prerm: dpkg's abort-remove registers it again.
/var/lib/dpkg/info/velkor.prerm remove
velkor-reg query 'HKCR\Addin.Velkor\CLSID' >/dev/null 2>&1 && fail "prerm left the driver registered"
/var/lib/dpkg/info/velkor.postinst abort-remove
velkor-reg query 'HKCR\Addin.Velkor\CLSID' >/dev/null || fail "abort-remove left it unregistered"

out=$(status_call)
for call in Connect GetECRStatus Disconnect; do
  grep -q "^$call: 0" <<<"$out" || fail "$call: $out"
done
# The registration wrote the storage type's file, so the first driver
# logged no error about it, nor any other.
grep -q '<StorageType>1</StorageType>' /var/lib/Korvath/Ostvel/Velkor.xml || fail "no Velkor.xml"
if grep 'ERROR' /var/lib/Korvath/Ostvel/Logs/Ostvel.log; then fail "the clean install logged errors"; fi
# The service still writes its own log beside the one the driver wrote.
runuser -u velhost -- sh -c ': >>/var/lib/Korvath/Ostvel/Logs/velhost.log' ||
  fail "velhost cannot write its log once another program has logged"
# A till on this computer, as the pages advise: connection type 2.
out=$(status_call 2)
grep -q '^GetECRStatus: 0' <<<"$out" || fail "connection type 2: $out"

# A document the driver kept, which a purge must leave.
echo kept >/var/lib/Korvath/Ostvel/journal-test.txt
files=$(dpkg -L velkor velkor-gui)
dpkg --purge velkor-gui-dbgsym velkor-dbgsym velkor-gui velkor >/dev/null
dpkg -s velkor >/dev/null 2>&1 && fail "still installed"
dpkg -s velkor-gui >/dev/null 2>&1 && fail "velkor-gui still installed"
while read -r f; do
  [ -d "$f" ] || [ ! -e "$f" ] || fail "$f is left"
done <<<"$files"
for d in /var/lib/velkor /run/velkor /usr/lib/velkor; do
  [ ! -e "$d" ] || fail "$d is left"
done
[ -f /var/lib/Korvath/Ostvel/journal-test.txt ] || fail "the purge took the common data folder"

# Without systemd's tools the scripts make the same users and folders by
# hand, taking a group vellink that outlived its user.
for tool in systemd-sysusers systemd-tmpfiles; do
  t=$(command -v $tool) && mv "$t" "$t.hidden"
done
userdel velhost
userdel vellink
getent group vellink >/dev/null || groupadd --system vellink
dpkg -i "$deb" >/dev/null || fail "installing without systemd-sysusers"
[ "$(id -gn velhost)" = velkor ] && [ "$(id -gn vellink)" = vellink ] || fail "the users' groups"
grep -qw velkor <<<"$(id -Gn vellink)" || fail "vellink is not in velkor"
folders "/run/velkor/velhost velhost:velkor 750" "/run/velkor/vellink vellink:vellink 755" \
  "/var/lib/velhost velhost:velkor 755" "/var/lib/Korvath/Ostvel root:velkor 3775" \
  "/var/lib/Korvath/Ostvel/Logs root:velkor 3775" \
  "/var/lib/Korvath/Ostvel/Documents/DB root:velkor 3775" \
  "/var/lib/Korvath/Ostvel/Documents/TXT root:velkor 3775"
velkor-reg query 'HKCR\Addin.Velkor\CLSID' >/dev/null || fail "not registered by hand"
# velkor alone, as a cash server without a display has it: the driver
# answers, and no dialogs are registered.
velkor-reg query 'HKCR\Addin.VelkorDialogs\CLSID' >/dev/null 2>&1 &&
  fail "velkor alone registered the dialogs"
out=$(status_call)
grep -q '^GetECRStatus: 0' <<<"$out" || fail "velkor alone: $out"
dpkg --purge velkor >/dev/null
echo "installed, ran and purged"
EOF
unshare -m --fork sh -c "
  mount -t overlay overlay -o lowerdir=/,upperdir=$work/upper,workdir=$work/ov $work/merged &&
  mount -t proc proc $work/merged/proc &&
  mount --rbind /dev $work/merged/dev &&
  mount -t tmpfs tmpfs $work/merged/run &&
  mount -t tmpfs tmpfs $work/merged/tmp &&
  exec chroot $work/merged bash /check.sh"
echo "the package works"
