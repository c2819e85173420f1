#!/usr/bin/env bash
# run.sh BUILD_DIR: what `make run` does. Recovers the files of a card image
# with gleanfield-cli into ./recovered and prints the summary. The image is
# $IMAGE when set; otherwise a small demo card is made: a FAT32 image holding
# the sample pictures and documents of tests/data/cli, half of them deleted.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
here=$(cd "$(dirname "$0")/.." && pwd)
for program in gleanfield-cli GleanfieldHelper; do
  if [ ! -x "$bin/$program" ]; then
    echo "run.sh: $bin/$program is not built" >&2
    exit 1
  fi
done

make_demo_card() {
  local image=$1
  local samples="$here/tests/data/cli"
  rm -f "$image"
  truncate -s 64M "$image"
  mkfs.vfat -F 32 -n DEMOCARD "$image" >/dev/null
  local i=0
  local deleted=()
  for file in "$samples"/*; do
    case "$file" in *.md) continue ;; esac
    mcopy -i "$image" "$file" ::/
    if [ $((i % 2)) -eq 0 ]; then deleted+=("$(basename "$file")"); fi
    i=$((i + 1))
  done
  for name in "${deleted[@]}"; do mdel -i "$image" "::/$name"; done
  echo "Demo card $image: $i sample files, ${#deleted[@]} of them deleted (${deleted[*]})"
}

image=${IMAGE:-}
if [ -z "$image" ]; then
  image="$build/demo-card.img"
  make_demo_card "$image"
fi
mkdir -p recovered
exec "$bin/gleanfield-cli" scan "$image" --kinds all --out recovered
