#!/usr/bin/env bash
# screenshots.sh BUILD_DIR: what `make screenshots` does. Opens Gleanfield's
# main window on a virtual display with a helper in user mode, walks through
# the pages with the demo card and writes a PNG of each into
# BUILD_DIR/screenshots. The program's per-user folders are made in a
# temporary folder, so the user's own settings are neither read nor changed.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/demo-card.sh"
tool="$build/tools/screenshots/screenshots"
if [ ! -x "$tool" ]; then
  echo "screenshots.sh: $tool is not built" >&2
  exit 1
fi
image="$build/demo-card.img"
make_demo_card "$image"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$tool" --out "$build/screenshots" --image "$image"
