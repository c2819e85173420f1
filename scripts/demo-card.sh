# Sourced by run.sh and screenshots.sh. make_demo_card IMAGE makes a small
# demo card: a FAT32 image holding the sample pictures and documents of
# tests/data/cli, half of them deleted.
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
