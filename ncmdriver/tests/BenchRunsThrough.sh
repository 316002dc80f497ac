#!/bin/sh
# A benchmark program run briefly under a fresh VELKOR_ROOT, and what its runs
# report: it ends without a signal, every run ran without an error, moved
# items and lost none (its "lost" counter, where it has one). A run whose
# error begins "cannot run here: " makes the test skipped (77). Arguments: the
# program and its own arguments.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# Its own home too: nothing reaches the home of whoever runs the tests.
mkdir -m 700 "$root/home" "$root/xdg-run"
HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_DATA_HOME=$root/home/.local/share \
  XDG_STATE_HOME=$root/home/.local/state XDG_CACHE_HOME=$root/home/.cache \
  XDG_RUNTIME_DIR=$root/xdg-run VELKOR_ROOT=$root "$@" --benchmark_out="$root/runs.json" --benchmark_out_format=json
status=$?
if [ $status -ne 0 ]; then
  echo "the benchmark ended with status $status"
  exit 1
fi
python3 - "$root/runs.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
if not runs:
    sys.exit("no run reported")
bad = []
for run in runs:
    name = run["name"]
    error = run.get("error_message", "") if run.get("error_occurred") else ""
    if error.startswith("cannot run here: "):
        print(f"{name}: {error}")
        sys.exit(77)
    if error:
        bad.append(f"{name}: {error}")
    elif not run.get("items_per_second", 0) > 0:
        bad.append(f"{name}: nothing arrived")
    elif run.get("lost", 0) != 0:
        bad.append(f"{name}: {run['lost']:.0f} lost")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
PY
