#!/usr/bin/env bash
# package-check.sh [DIST_DIR]: takes the built package DIST_DIR/gleanfield_
# VERSION_ARCH.deb through what a user does with it on this machine: lint it,
# install it with apt-get (which pulls its dependencies), check where its
# files landed, scan a FAT32 card image with the installed gleanfield-cli,
# start the installed gleanfield under Xvfb and see its window, then purge it
# and check that nothing of it is left. Needs root; refuses to touch a
# gleanfield package that is already installed.
#
# systemd need not run: the package then only enables the helper's socket
# (the programs start the helper as the user), which is what CI sees.
set -euo pipefail
dist=${1:-dist}
top=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$(readlink -f "$dist/gleanfield_${version}_${arch}.deb" || true)
title="Tarnwick Gleanfield for Linux"  # the main window's title
socket_unit=com.tarnwick.GleanfieldHelper.socket
service_unit=com.tarnwick.GleanfieldHelper.service
action=com.tarnwick.GleanfieldHelper.policy

fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}
step() { echo "== $(date +%T) $*"; }
is_installed() { dpkg-query -W -f='${Status}' gleanfield 2>/dev/null | grep -q ' installed$'; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (it installs and purges the package)"
[ -f "$deb" ] || fail "no package $dist/gleanfield_${version}_${arch}.deb (make package)"
if dpkg-query -W -f='${Status}' gleanfield 2>/dev/null | grep -qv 'not-installed'; then
  fail "a gleanfield package is already on this machine; purge it first"
fi

work=$(mktemp -d /tmp/gf-package-check-XXXXXX)
we_installed=0
gui_pid=
cleanup() {
  local status=$?
  if [ -n "$gui_pid" ]; then kill "$gui_pid" 2>/dev/null || true; fi
  if [ "$we_installed" = 1 ] && dpkg-query -W gleanfield >/dev/null 2>&1; then
    echo "package-check: purging the package after a failure" >&2
    dpkg --purge gleanfield >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

# Everything of ours a package could leave behind, outside /tmp and /home.
traces() {
  find /etc /usr /var/lib /var/log \( -iname '*gleanfield*' -o -name 'com.tarnwick.*' \) \
    -not -path '/var/lib/dpkg/*' -print 2>/dev/null | sort
}

step "lintian $deb"
lintian --fail-on error,warning --info "$deb"
echo "lintian: no errors or warnings"

step "install"
traces > "$work/traces-before"
we_installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" \
  > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
is_installed || fail "dpkg does not list gleanfield as installed"
echo "installed: $(dpkg-query -W -f='${Package} ${Version} ${Architecture}' gleanfield)"
echo "depends:   $(dpkg-query -W -f='${Depends}' gleanfield)"

step "layout"
for path in \
    /usr/bin/gleanfield /usr/bin/gleanfield-cli \
    /usr/lib/gleanfield/Gleanfield /usr/lib/gleanfield/option.cfg \
    /usr/lib/gleanfield/Themes/default.zip /usr/lib/gleanfield/Themes/face.xml \
    /usr/lib/gleanfield/help/index.html /usr/lib/gleanfield/Language \
    /usr/lib/gleanfield/GleanfieldHelper /usr/libexec/gleanfield/GleanfieldHelper \
    /usr/lib/gleanfield/helper-version \
    "/lib/systemd/system/$socket_unit" "/lib/systemd/system/$service_unit" \
    "/usr/share/polkit-1/actions/$action" \
    /usr/share/applications/com.tarnwick.Gleanfield.desktop \
    /usr/share/metainfo/com.tarnwick.Gleanfield.metainfo.xml \
    /usr/share/man/man1/gleanfield.1.gz /usr/share/man/man1/gleanfield-cli.1.gz \
    /usr/share/doc/gleanfield/copyright; do
  [ -e "$path" ] || fail "$path is missing"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/com.tarnwick.Gleanfield.png
  [ -f "$icon" ] || fail "$icon is missing"
done
[ "$(readlink -f /usr/bin/gleanfield)" = /usr/lib/gleanfield/Gleanfield ] ||
  fail "/usr/bin/gleanfield does not lead to /usr/lib/gleanfield/Gleanfield"
[ "$(readlink -f /usr/lib/gleanfield/GleanfieldHelper)" = /usr/libexec/gleanfield/GleanfieldHelper ] ||
  fail "the install folder's GleanfieldHelper does not lead to /usr/libexec/gleanfield"
grep -qx 'ExecStart=/usr/libexec/gleanfield/GleanfieldHelper' "/lib/systemd/system/$service_unit" ||
  fail "the service unit does not run /usr/libexec/gleanfield/GleanfieldHelper"
# The program's own check finds the packaged helper in its version and so
# never installs one itself (no administrator password for that).
printf '%s' "$version" | cmp -s - /usr/lib/gleanfield/helper-version ||
  fail "/usr/lib/gleanfield/helper-version does not hold exactly $version"
grep -q '<help>file:///usr/lib/gleanfield/help/index.html</help>' /usr/lib/gleanfield/option.cfg ||
  fail "option.cfg does not point at the installed user guide"
[ "$(systemctl --root=/ is-enabled "$socket_unit")" = enabled ] || fail "$socket_unit is not enabled"
desktop-file-validate /usr/share/applications/com.tarnwick.Gleanfield.desktop
appstreamcli validate --no-net --explain /usr/share/metainfo/com.tarnwick.Gleanfield.metainfo.xml >/dev/null ||
  fail "the AppStream metadata does not validate"
if [ -d /run/systemd/system ]; then
  systemctl is-active --quiet "$socket_unit" || fail "$socket_unit was not started"
  echo "systemd runs: $socket_unit is enabled and active"
else
  echo "systemd does not run here: $socket_unit is enabled, nothing started"
fi
echo "layout: programs, helper, units, polkit action, desktop entry, metadata, icons, manuals in place"

# A private home for the programs, so nothing lands in root's.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" && install -d -m 0700 "$XDG_RUNTIME_DIR"

step "gleanfield-cli scan of a FAT32 card image"
image="$work/card.img"
truncate -s 64M "$image"
mkfs.vfat -F 32 -n CARD "$image" >/dev/null
samples=()
for file in "$top"/tests/data/cli/*; do
  case "$file" in *.md) continue ;; esac
  mcopy -i "$image" "$file" ::/
  samples+=("$file")
done
# Deleted files are what the program is for; half of them go.
for ((i = 0; i < ${#samples[@]}; i += 2)); do mdel -i "$image" "::/$(basename "${samples[$i]}")"; done
scan_status=0
(cd "$work" && /usr/bin/gleanfield-cli scan card.img --kinds all --out recovered) > "$work/scan.log" 2>&1 ||
  scan_status=$?
if [ "$scan_status" != 0 ]; then
  cat "$work/scan.log"
  fail "gleanfield-cli scan ended with status $scan_status"
fi
tail -n 3 "$work/scan.log"
find "$work/recovered" -type f -not -name 'report*.xml' -exec sha256sum {} + | cut -d' ' -f1 | sort -u \
  > "$work/recovered.sums"
for file in "${samples[@]}"; do
  grep -qx "$(sha256sum "$file" | cut -d' ' -f1)" "$work/recovered.sums" ||
    fail "$(basename "$file") was not recovered byte for byte"
done
[ -f "$HOME/.local/state/gleanfield/helper.log" ] || fail "the installed client started no helper"
echo "scan: all ${#samples[@]} sample files recovered byte for byte ($(wc -l < "$work/recovered.sums") files in all)"

step "gleanfield under Xvfb"
cat > "$work/gui.sh" <<'GUI'
#!/usr/bin/env bash
# Runs inside xvfb-run: start the installed program, wait for its window,
# close it the way the desktop session does.
set -u
work=$1 title=$2
/usr/bin/gleanfield > "$work/gui.log" 2>&1 &
pid=$!
echo "$pid" > "$work/gui.pid"
for _ in $(seq 1 120); do
  if xwininfo -name "$title" > "$work/window.txt" 2>/dev/null &&
     grep -q 'Map State: IsViewable' "$work/window.txt"; then
    echo "program: $(readlink "/proc/$pid/exe")"
    xwininfo -root -tree | grep -F "\"$title\"" | head -n 1
    kill -TERM "$pid"
    wait "$pid"
    echo "exit status after SIGTERM: $?"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "gleanfield ended with status $? before its window appeared" >&2
    exit 1
  fi
  sleep 0.5
done
echo "no window \"$title\" after 60 s" >&2
kill -TERM "$pid"
exit 1
GUI
chmod +x "$work/gui.sh"
if ! xvfb-run -a -s "-screen 0 1280x800x24" "$work/gui.sh" "$work" "$title"; then
  cat "$work/gui.log" >&2 || true
  fail "the window of gleanfield did not appear"
fi
grep -E 'Width|Height|Map State' "$work/window.txt" | tr -s ' ' | paste -sd ' '
# Without its theme the program shows an error box instead of this window.
echo "window: \"$title\" seen, drawn from the installed theme"

step "purge"
dpkg -L gleanfield > "$work/files"
dpkg --purge gleanfield > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
we_installed=0
if dpkg-query -W gleanfield >/dev/null 2>&1; then fail "dpkg still knows gleanfield after the purge"; fi
left=0
while IFS= read -r path; do
  [ "$path" = /. ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then
    # Folders like /usr/bin (or /lib, a link to usr/lib) stay: other
    # packages own them.
    if [ -d "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
    echo "left after the purge: $path" >&2
    left=1
  fi
done < "$work/files"
traces > "$work/traces-after"
if ! diff "$work/traces-before" "$work/traces-after" >&2; then left=1; fi
[ "$left" = 0 ] || fail "the purge left files behind"
echo "purge: none of the $(wc -l < "$work/files") paths the package listed is left, nor its units, enablement, polkit action or logs"
echo "package-check: passed"
