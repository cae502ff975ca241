#!/usr/bin/env bash
# Installs the build in $1 into a temporary prefix and checks what a saver
# daemon and a user find there: the program in both places, XScreenSaver's
# settings file, the theme file of the MATE and XFCE savers and the manual
# page.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/kaleth-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install_tree: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/kaleth libexec/xscreensaver/kaleth; do
  [[ -x $prefix/$f ]] || fail "$f is missing or cannot be run"
done
xml=$prefix/share/xscreensaver/config/kaleth.xml
desktop=$prefix/share/applications/screensavers/kaleth.desktop
manual=$prefix/share/man/man6/kaleth.6

if command -v xmllint >/dev/null; then
  xmllint --noout "$xml" || fail "kaleth.xml is not well-formed"
fi
grep -q '<screensaver name="kaleth" _label="Kaleth">' "$xml" || fail "kaleth.xml names no kaleth"
grep -q '<command arg="--root"/>' "$xml" || fail "kaleth.xml does not run --root"
grep -q 'arg-set="--fps"' "$xml" || fail "kaleth.xml has no --fps switch"
grep -q '<_description>' "$xml" || fail "kaleth.xml has no description"

grep -qx 'Categories=Screensaver;' "$desktop" || fail "kaleth.desktop is no screen saver"
grep -qx "Exec=$prefix/libexec/xscreensaver/kaleth --root" "$desktop" ||
  fail "kaleth.desktop does not run the installed hack with --root"
grep -qx "TryExec=$prefix/libexec/xscreensaver/kaleth" "$desktop" ||
  fail "kaleth.desktop tries no installed hack"

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z -Tutf8 "$manual" 2>&1)
  [[ -z $warnings ]] || fail "the manual page does not render cleanly: $warnings"
fi
for topic in XSCREENSAVER_WINDOW '\-\-root' 'EXIT STATUS' '.B /s'; do
  grep -qF -- "$topic" "$manual" || fail "the manual page says nothing of $topic"
done
grep -q '@' "$manual" "$desktop" && fail "a placeholder was left unfilled"
echo "install_tree: every file in place under $prefix"
