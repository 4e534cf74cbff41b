#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree as a desktop and a packager see
# it: the launcher, the AppStream metadata, the icons and the manual page are there, carry every
# language of the message catalogue, and pass their validators. Exits 77 (skipped) when a
# validator is not installed, after everything else has been checked.
#   check_install.sh BUILD_DIR MESSAGES_DIR
set -uo pipefail
build_dir="${1:?usage: check_install.sh BUILD_DIR MESSAGES_DIR}"
messages_dir="${2:?usage: check_install.sh BUILD_DIR MESSAGES_DIR}"

prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! cmake --install "$build_dir" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  echo "FAIL: cmake --install"
  exit 1
fi
rm -f "$prefix.log"

share="$prefix/share"
desktop="$share/applications/com.drennvale.app.desktop"
metainfo="$share/metainfo/com.drennvale.app.metainfo.xml"
manpage="$share/man/man1/drennvale.1"
for file in "$desktop" "$metainfo" "$manpage" "$share/icons/hicolor/scalable/apps/com.drennvale.app.svg"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done
[ -x "$prefix/bin/drennvale" ] || fail "bin/drennvale does not lead to the program"

# Each PNG is a PNG of its folder's size (width and height are the IHDR's first two words).
for size in 16 32 48 64 128 256; do
  png="$share/icons/hicolor/${size}x${size}/apps/com.drennvale.app.png"
  if [ ! -f "$png" ]; then
    fail "not installed: ${png#"$prefix"/}"
    continue
  fi
  signature="$(od -An -tx1 -N8 "$png" | tr -d ' \n')"
  dimensions="$(od -An -tu4 --endian=big -j16 -N8 "$png" | xargs)"
  [ "$signature" = "89504e470d0a1a0a" ] || fail "${size}x${size}: not a PNG file"
  [ "$dimensions" = "$size $size" ] || fail "${size}x${size}: the image is $dimensions"
done

# Every language the program speaks has its launcher texts and its AppStream summary and
# description.
for catalogue in "$messages_dir"/*.json; do
  code="$(basename "$catalogue" .json)"
  [ "$code" = en ] && continue
  for key in Name GenericName Comment Keywords; do
    grep -q "^$key\[$code\]=." "$desktop" 2>/dev/null || fail "the launcher has no $key[$code]"
  done
  for element in summary p; do
    grep -q "<$element xml:lang=\"$code\">" "$metainfo" 2>/dev/null ||
      fail "the metainfo has no <$element xml:lang=\"$code\">"
  done
done
grep -q '^Keywords=.' "$desktop" 2>/dev/null || fail "the launcher has no Keywords"

missing=()
if command -v desktop-file-validate >/dev/null; then
  # Hints are advice; warnings and errors fail.
  report="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $report"
  if grep -E -q ': (warning|error):' <<<"$report"; then
    fail "desktop-file-validate: $report"
  fi
else
  missing+=(desktop-file-validate)
fi
if command -v appstreamcli >/dev/null; then
  # The installed tree as a whole: the metadata, and the launcher and icons it points to.
  report="$(appstreamcli validate --no-net --strict --pedantic "$metainfo" 2>&1)" ||
    fail "appstreamcli validate: $report"
  report="$(appstreamcli validate-tree --no-net --strict --pedantic "$prefix" 2>&1)" ||
    fail "appstreamcli validate-tree: $report"
else
  missing+=(appstreamcli)
fi
if command -v man >/dev/null; then
  # As Debian's lintian reads a manual page: anything man or groff says about it is a fault.
  report="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$manpage" 2>&1 >/dev/null)"
  [ -z "$report" ] || fail "man --warnings: $report"
  grep -q '^drennvale \\- ' "$manpage" 2>/dev/null || fail "the manual page has no NAME line for drennvale"
else
  missing+=(man)
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: not installed: ${missing[*]} (scripts/setup installs them)"
  exit 77
fi
echo "the installed tree passes"
