#!/usr/bin/env bash
# catalogs.sh: the translation catalogs of the windowed program.
#
#   scripts/catalogs.sh update
#       Collects every translatable text of src/window and src/domain into
#       po/language.pot and merges it into each po/<lang>.po: new texts come
#       in with an empty translation, texts gone from the code become
#       obsolete (#~) entries. Translate the empty entries, then build.
#
#   scripts/catalogs.sh build LANGUAGE_DIR
#       What the build runs. Fails when a text of the code has no
#       translation (or only a fuzzy one) in a catalog, or when a translation
#       lost or changed a placeholder (msgfmt --check); otherwise writes
#       LANGUAGE_DIR/<lang>/LC_MESSAGES/language.mo for each catalog.
#
# A translatable text is a literal passed to Tr(), _(), wxTRANSLATE() or
# wxGetTranslation(); texts chosen at run time from a table are marked with
# wxTRANSLATE() where the table is written.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

languages=(zh_CN zh_TW de en fr it ja)
domain=language

extract() {
  local out=$1
  # Sorted, repository-relative names keep the template stable.
  find src/window src/domain -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    xgettext --files-from=- --language=C++ --from-code=UTF-8 \
      --keyword=Tr --keyword=_ --keyword=wxTRANSLATE --keyword=wxGetTranslation:1 \
      --keyword=wxPLURAL:1,2 --keyword=wxGETTEXT_IN_CONTEXT:1c,2 \
      --add-comments=TRANSLATORS: --sort-by-file --add-location=file \
      --package-name=Gleanfield -o "$out"
  # An empty template (no texts) is not written at all.
  [ -f "$out" ] || : >"$out"
}

update() {
  extract po/$domain.pot
  for lang in "${languages[@]}"; do
    msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file \
      po/$lang.po po/$domain.pot
  done
  echo "po/$domain.pot and po/*.po are up to date; translate the empty msgstr entries."
}

build() {
  local out=${1:?usage: catalogs.sh build LANGUAGE_DIR}
  local work
  work=$(mktemp -d)
  trap 'rm -rf "$work"' RETURN
  extract "$work/$domain.pot"
  local failed=0
  for lang in "${languages[@]}"; do
    local po=po/$lang.po
    # Every text of the code translated, none fuzzy.
    if ! msgcmp "$po" "$work/$domain.pot" 2>"$work/msgcmp.txt"; then
      echo "catalogs: $po lacks translations of texts in the code:" >&2
      # msgcmp also calls an untranslated entry "not used"; that line only
      # repeats the one before it.
      grep -v 'this message is not used' "$work/msgcmp.txt" | sed 's/^/  /' >&2
      echo "  run scripts/catalogs.sh update and translate the new entries" >&2
      failed=1
      continue
    fi
    # The format flags come from the code, so a translator cannot switch
    # the placeholder check off by dropping them.
    msgmerge --quiet --no-fuzzy-matching -o "$work/$lang.po" "$po" "$work/$domain.pot"
    mkdir -p "$out/$lang/LC_MESSAGES"
    if ! msgfmt --check -o "$out/$lang/LC_MESSAGES/$domain.mo" "$work/$lang.po" 2>"$work/msgfmt.txt"; then
      echo "catalogs: $po does not compile:" >&2
      sed "s|$work/$lang.po|$po (merged)|; s/^/  /" "$work/msgfmt.txt" >&2
      failed=1
    fi
  done
  return $failed
}

case ${1:-} in
  update) update ;;
  build) build "${2:-}" ;;
  *)
    echo "usage: $0 update | build LANGUAGE_DIR" >&2
    exit 2
    ;;
esac
