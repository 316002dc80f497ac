#!/bin/sh
# A namespace test stopped with SIGTERM as soon as its daemon runs (the test
# itself may be over within half a second) leaves no namespace and no process
# of its own behind. 77: it cannot run here.
tests=$1
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$tests" --gtest_filter=Namespaces.TcpEchoThroughTheAdapterAndItsCounters >"$log" 2>&1 &
pid=$!
# The test's namespaces and processes carry its pid in their names.
mine() { ps -eo pid=,args= | grep -E "vw[hd]$pid( |\$)"; }
namespaces() { ip netns list | grep -E "^vw[ab]$pid( |\$)"; }
i=0
while [ -z "$(mine)" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    grep -q '\[  SKIPPED \]' "$log" && exit 77
    cat "$log"
    echo "the test ended before its daemon ran"
    exit 1
  fi
  i=$((i + 1))
  if [ $i -gt 2000 ]; then
    kill -KILL "$pid"
    cat "$log"
    echo "no daemon after 20 s"
    exit 1
  fi
  sleep 0.01
done
kill -TERM "$pid"
wait "$pid"
status=$?
# Whatever the daemon still does on its way out: 5 s at most.
i=0
while [ -n "$(mine)" ] && [ $i -lt 100 ]; do
  i=$((i + 1))
  sleep 0.05
done
fail=0
if [ $status -ne 143 ]; then
  echo "the test ended with $status, not by its SIGTERM"
  fail=1
fi
if [ -n "$(namespaces)" ]; then
  echo "namespaces left:"
  namespaces
  fail=1
fi
if [ -n "$(mine)" ]; then
  echo "processes left:"
  mine
  fail=1
fi
[ $fail -eq 0 ] || cat "$log"
exit $fail
