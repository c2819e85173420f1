#!/usr/bin/env bash
# build-package.sh OUT_DIR JOBS: builds the Debian package from debian/ with
# dpkg-buildpackage (binary only, unsigned) and moves what it makes
# (gleanfield_VERSION_ARCH.deb, its debug symbols, .buildinfo and .changes)
# from beside the source folder, where dpkg-buildpackage writes, into OUT_DIR.
# The package build's own tree is cleaned afterwards; on a failure it is kept
# to look at.
set -euo pipefail
out=${1:-dist}
jobs=${2:-$(nproc)}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
version=$(dpkg-parsechangelog -S Version)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
parent=$(dirname "$top")
made=(
  "gleanfield_${version}_${arch}.deb"
  "gleanfield-dbgsym_${version}_${arch}.deb"
  "gleanfield_${version}_${arch}.buildinfo"
  "gleanfield_${version}_${arch}.changes"
)
for file in "${made[@]}"; do rm -f "$parent/$file"; done

# terse: the compiler's command lines only clutter a CI log.
DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-} terse" dpkg-buildpackage -b -us -uc --jobs="$jobs"

mkdir -p "$out"
for file in "${made[@]}"; do
  if [ -e "$parent/$file" ]; then mv -f "$parent/$file" "$out/"; fi
done
debian/rules clean >/dev/null
echo "build-package.sh: $out/gleanfield_${version}_${arch}.deb"
