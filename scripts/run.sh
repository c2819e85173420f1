#!/usr/bin/env bash
# run.sh BUILD_DIR: what `make run` does. The card image is $IMAGE when set;
# otherwise a small demo card is made: a FAT32 image holding the sample
# pictures and documents of tests/data/cli, half of them deleted.
# With a display, Gleanfield opens with the card added on its drive page.
# Without one, gleanfield-cli recovers the card's files into ./recovered and
# prints the summary.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/demo-card.sh"

image=${IMAGE:-}
if [ -z "$image" ]; then
  image="$build/demo-card.img"
  make_demo_card "$image"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  program="$build/gleanfield/Gleanfield"
  if [ ! -x "$program" ]; then
    echo "run.sh: $program is not built" >&2
    exit 1
  fi
  echo "Opening Gleanfield; the card is on the drive page after Next."
  exec "$program" "$image"
fi

for program in gleanfield-cli GleanfieldHelper; do
  if [ ! -x "$bin/$program" ]; then
    echo "run.sh: $bin/$program is not built" >&2
    exit 1
  fi
done
mkdir -p recovered
exec "$bin/gleanfield-cli" scan "$image" --kinds all --out recovered
