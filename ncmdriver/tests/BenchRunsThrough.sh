#!/bin/sh
# A benchmark program run briefly under a fresh VELKOR_ROOT: it must end
# without a signal. Arguments: the program and its own arguments.
root=$(mktemp -d)
VELKOR_ROOT=$root "$@"
status=$?
rm -rf "$root"
exit $status
