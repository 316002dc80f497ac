#!/usr/bin/env bash
# An installed program behaves as a Linux program: --help prints its usage on
# standard output, exits 0 and starts nothing (nothing is written under a
# fresh VELKOR_ROOT, a window program returns at once); an unknown option is
# one line on standard error with status 2 and starts nothing either; its man
# page is installed compressed and renders without a warning, as do the
# section 5 pages installed beside it.
#   programs-test.sh BUILD_FOLDER PROGRAM
set -uo pipefail
build=$(cd "$1" && pwd)
program=$2
name=$(basename "$program")
work=$(mktemp -d /tmp/velkor-programs-XXXXXX)
# The run's own home: nothing reaches the home of whoever runs the tests.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/xdg-run
mkdir -p -m 700 "$HOME" "$XDG_RUNTIME_DIR"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $name: $*"
  failures=$((failures + 1))
}

# Runs the program under a fresh root, without a display; sets status, out,
# err and written (what the run left under its root).
run() {
  local root=$work/root-$RANDOM
  mkdir -p "$root"
  VELKOR_ROOT=$root QT_QPA_PLATFORM=offscreen timeout -k 5 20 "$program" "$@" \
    </dev/null >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  written=$(cd "$root" && find . -mindepth 1 | head -5)
}

run --help
[ "$status" -eq 0 ] || fail "--help exits $status: $err"
grep -q '^Usage:' <<<"$out" || fail "--help prints no 'Usage:' line on standard output"
grep -qi 'example' <<<"$out" || fail "--help shows no example"
[ -z "$written" ] || fail "--help started something: $written"

run --no-such-option
[ "$status" -eq 2 ] || fail "an unknown option exits $status"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "an unknown option gives not one line: $err"
[ "$err" = "$name: unknown option '--no-such-option' (see --help)" ] ||
  fail "an unknown option is not refused in the programs' form: $err"
[ -z "$out" ] || fail "an unknown option prints on standard output: $out"
[ -z "$written" ] || fail "an unknown option started something: $written"

# The man pages, from the build's man components alone (the programs that
# need Qt have theirs in gui-man, as they are in velkor-gui).
prefix=$work/prefix
for component in man gui-man; do
  cmake --install "$build" --component $component --prefix "$prefix" >/dev/null ||
    fail "the man pages of $component do not install"
done
page=$prefix/share/man/man1/$name.1.gz
if [ ! -f "$page" ]; then
  fail "no man page $page"
else
  gzip -t "$page" || fail "$page is no gzip file"
  text=$(zcat "$page")
  for section in NAME SYNOPSIS DESCRIPTION; do
    grep -q "^\.SH \"\?$section\"\?\$" <<<"$text" || fail "the man page has no $section"
  done
  if command -v lexgrog >/dev/null; then
    lexgrog "$page" >/dev/null || fail "the man page's NAME line cannot be read by mandb"
  fi
fi
# With the section 5 pages beside this program's (velkor-script's language).
for p in "$page" "$prefix/share/man/man5/$name.5.gz"; do
  [ -f "$p" ] || continue
  warnings=$(zcat "$p" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$p") renders with warnings: $warnings"
done

if [ "$failures" -ne 0 ]; then
  echo "$name: $failures failed"
  exit 1
fi
echo "$name: --help, an unknown option and the man page as expected"
