#!/usr/bin/env bash
# scripts/package as a user runs it, into a temporary folder: the package's name, control
# fields and contents, and the programs in it start. Minutes of building, so only with
# PARLOVO_PACKAGE_TEST=1.
set -euo pipefail
SOURCE="${PARLOVO_SOURCE_DIR:?}"
if [ "${PARLOVO_PACKAGE_TEST:-}" != 1 ]; then
  echo "SKIP: set PARLOVO_PACKAGE_TEST=1 to build the Debian package"
  exit 77
fi

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

VERSION=$(sed -n 's/^project(parlovo VERSION \([0-9][0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")
ARCH=$(dpkg-architecture -qDEB_HOST_ARCH)

# Act: the last line of the output is the package.
"$SOURCE/scripts/package" "$TMP/out" >"$TMP/package.out" 2>"$TMP/package.err" || {
  tail -n 60 "$TMP/package.err"; echo "FAIL: scripts/package"; exit 1; }
DEB=$(tail -n 1 "$TMP/package.out")
[ "$DEB" = "$TMP/out/parlovo_${VERSION}_${ARCH}.deb" ] || { echo "FAIL: last line '$DEB'"; exit 1; }
[ -f "$DEB" ] || { echo "FAIL: $DEB does not exist"; exit 1; }

# Control fields.
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = parlovo ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version), project() says $VERSION"
[ "$(field Architecture)" = "$ARCH" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
[ -n "$depends" ] || fail "Depends is empty"
for lib in libqt6core6 libqt6widgets6 libqt6websockets6 libsecret-1-0 libpulse0 libc6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

# Contents: the installation, once; no tests, benchmarks or development services.
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' >"$TMP/contents"
ID=com.parlovo.Parlovo
for f in /usr/bin/parlovo /usr/bin/parlovoctl \
  /usr/share/applications/$ID.desktop /usr/share/metainfo/$ID.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/$ID.svg /usr/share/icons/hicolor/256x256/apps/$ID.png \
  /usr/share/icons/hicolor/16x16/apps/$ID.png \
  /usr/share/man/man1/parlovo.1.gz /usr/share/man/man1/parlovoctl.1.gz \
  /usr/share/bash-completion/completions/parlovoctl \
  /usr/share/parlovo/sounds/start.wav /usr/share/parlovo/sounds/stop.wav \
  /usr/share/doc/parlovo/copyright /usr/share/doc/parlovo/changelog.gz; do
  grep -qx "$f" "$TMP/contents" || fail "the package lacks $f"
done
entries=$(grep -c '^/usr/share/applications/.*\.desktop$' "$TMP/contents" || true)
[ "$entries" = 1 ] || fail "$entries desktop entries: $(grep '^/usr/share/applications/' "$TMP/contents" | tr '\n' ' ')"
stray=$(grep -E 'test|bench|devservices|\.py$|fuzz|/usr/lib/debug' "$TMP/contents" || true)
[ -z "$stray" ] || fail "the package holds $stray"
programs=$(grep '^/usr/bin/' "$TMP/contents" | sort | tr '\n' ' ')
[ "$programs" = "/usr/bin/parlovo /usr/bin/parlovoctl " ] || fail "programs: $programs"

# The programs in the package start and report the version.
dpkg-deb -x "$DEB" "$TMP/root"
[ "$("$TMP/root/usr/bin/parlovo" --version)" = "parlovo $VERSION" ] || fail "parlovo --version"
"$TMP/root/usr/bin/parlovoctl" --help >/dev/null || fail "parlovoctl --help"

if [ "$failures" -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "PASS: $DEB"
