#!/usr/bin/env bash
# run.sh BUILD_DIR: what `make run` does until the windowed program exists:
# serves GleanfieldHelper in user mode in the foreground and prints its
# socket path. Ctrl-C ends it.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
if [ ! -x "$bin/GleanfieldHelper" ]; then
  echo "run.sh: $bin/GleanfieldHelper is not built" >&2
  exit 1
fi
exec "$bin/gleanfield-helper-user" --helper "$bin/GleanfieldHelper"
