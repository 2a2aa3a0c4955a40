#!/usr/bin/env bash
# `cmake --install` of this build into a staging folder, as a package would lay it out
# under /usr: every file is where the desktop looks for it, and passes the desktop's own
# validators; the manual and the completion keep up with parlovoctl's commands.
set -euo pipefail
BUILD="${PARLOVO_BUILD_DIR:?}"
SOURCE="${PARLOVO_SOURCE_DIR:?}"
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps)"; exit 77; }
done
[ -f /usr/share/bash-completion/bash_completion ] || { echo "SKIP: bash-completion is missing"; exit 77; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
STAGE="$TMP/stage"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR="$STAGE" cmake --install "$BUILD" --prefix /usr >"$TMP/install.log" || {
  cat "$TMP/install.log"; echo "FAIL: cmake --install"; exit 1; }
USR="$STAGE/usr"
ID=com.parlovo.Parlovo
VERSION=$(sed -n 's/^project(parlovo VERSION \([0-9][0-9.]*\).*/\1/p' "$SOURCE/CMakeLists.txt")

# Arrange: what a system installation must hold.
expected=(
  bin/parlovo bin/parlovoctl
  "share/applications/$ID.desktop"
  "share/metainfo/$ID.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$ID.svg"
  share/man/man1/parlovo.1 share/man/man1/parlovoctl.1
  share/bash-completion/completions/parlovoctl
  share/parlovo/sounds/start.wav share/parlovo/sounds/stop.wav
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/$ID.png"); done

# Assert: present, programs executable, nothing of the development services or the tests.
for f in "${expected[@]}"; do [ -s "$USR/$f" ] || fail "missing $f"; done
for p in parlovo parlovoctl; do [ -x "$USR/bin/$p" ] || fail "bin/$p is not executable"; done
unexpected=$(cd "$STAGE" && find . -type f \( -path '*devservices*' -o -name '*.py' -o -path '*/tests/*' -o -name '*_tests' \))
[ -z "$unexpected" ] || fail "development or test files installed: $unexpected"

# Each PNG has the size of the folder it is in (the desktop scales wrong ones blurrily).
for size in 16 22 24 32 48 64 128 256; do
  png="$USR/share/icons/hicolor/${size}x${size}/apps/$ID.png"
  [ -f "$png" ] || continue
  actual=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-png")' "$png")
  [ "$actual" = "${size}x${size}" ] || fail "icon ${size}x${size} is $actual"
done

# The desktop entries and the AppStream metadata pass the validators of the desktop.
for desktop in "$USR"/share/applications/*.desktop; do
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate $(basename "$desktop"): $out"
  [ -z "$out" ] || fail "desktop-file-validate $(basename "$desktop") warns: $out"
done
out=$(appstreamcli validate --no-net --explain "$USR/share/metainfo/$ID.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"

# They fit together: the entry starts an installed program, names an installed icon,
# handles the address scheme; the metadata launches this entry.
entry="$USR/share/applications/$ID.desktop"
key() { sed -n "/^\[Desktop Entry\]/,/^\[/s/^$1=//p" "$entry" | head -n 1; }
# KDE Plasma grants its Wayland interfaces only to the program Exec names by absolute path.
exec_program=$(key Exec | cut -d' ' -f1)
[ "$exec_program" = /usr/bin/parlovo ] || fail "Exec=$exec_program, expected the installed /usr/bin/parlovo"
[ -x "$STAGE$exec_program" ] || fail "Exec=$exec_program is not an installed program"
[ "$(key X-KDE-Wayland-Interfaces)" = org_kde_kwin_fake_input,org_kde_plasma_window_management,org_kde_kwin_keystate ] ||
  fail "X-KDE-Wayland-Interfaces=$(key X-KDE-Wayland-Interfaces)"
[ "$(key Icon)" = "$ID" ] || fail "Icon=$(key Icon), expected $ID"
[[ "$(key Exec)" == *%u* ]] || fail "Exec does not take the address (%u)"
[[ "$(key MimeType)" == *x-scheme-handler/parlovo\;* ]] || fail "MimeType lacks x-scheme-handler/parlovo"
for action in Preferences History Quit; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$action")
  grep -qx "Exec=/usr/bin/parlovo --$lower" <(sed -n "/^\[Desktop Action $action\]/,/^\[/p" "$entry") ||
    fail "action $action does not run parlovo --$lower"
done
meta="$USR/share/metainfo/$ID.metainfo.xml"
grep -q "<launchable type=\"desktop-id\">$ID.desktop</launchable>" "$meta" || fail "metainfo launches no $ID.desktop"

# The newest release of the metadata is the version the program reports, and every
# screenshot it shows exists in docs/screenshots.
newest=$(grep -o '<release version="[^"]*"' "$meta" | head -n 1 | cut -d'"' -f2)
[ "$newest" = "$VERSION" ] || fail "newest metainfo release is $newest, project() says $VERSION"
reported=$("$USR/bin/parlovo" --version)
[ "$reported" = "parlovo $VERSION" ] || fail "parlovo --version says '$reported', expected 'parlovo $VERSION'"
for shot in $(grep -o '<image>[^<]*</image>' "$meta" | sed 's|.*/\([^/<]*\)</image>|\1|'); do
  [ -f "$SOURCE/docs/screenshots/$shot" ] || fail "screenshot $shot is not in docs/screenshots"
done

# The manual pages format without warnings and carry the version.
for page in parlovo parlovoctl; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$USR/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man $page warns: $warnings"
  grep -q "Parlovo $VERSION" "$USR/share/man/man1/$page.1" || fail "man $page lacks the version $VERSION"
done

# Completion as bash runs it: COMP_WORDS up to the cursor, the reply checked whole.
export XDG_CONFIG_HOME="$TMP/config" XDG_CACHE_HOME="$TMP/cache" XDG_DATA_HOME="$TMP/data"
export PATH="$USR/bin:$PATH"
parlovoctl defaults write overlay.followMouse -bool true 2>/dev/null || fail "parlovoctl defaults write"
parlovoctl defaults write my.stored.key -int 3 2>/dev/null || fail "parlovoctl defaults write"
complete_line() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source "$1"; shift
           COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           read -ra COMP_WORDS <<<"$COMP_LINE"
           [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
           COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
           _parlovoctl parlovoctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
           printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' \
    bash "$USR/share/bash-completion/completions/parlovoctl" "$1"
}
cases=(
  "parlovoctl dic|dictation "
  "parlovoctl dictation |hold paste-again release toggle "
  "parlovoctl hotkeys |sway-config watch "
  "parlovoctl history |add clear delete export list pin "
  "parlovoctl defaults |delete read write "
  "parlovoctl defaults write overlay.followMouse |-array-int -bool -data -float -int -string "
  "parlovoctl defaults write overlay.followMouse -bool |false true "
  "parlovoctl defaults read my.|my.stored.key "
  "parlovoctl defaults write delivery.|delivery.liveInsertion "
  "parlovoctl defaults write audio.p|audio.pauseMedia "
  "parlovoctl token |--check "
)
for c in "${cases[@]}"; do
  line=${c%%|*} want=${c#*|}
  got=$(complete_line "$line")
  [ "$got" = "$want" ] || fail "completing '$line': got '$got', expected '$want'"
done

# Every command parlovoctl accepts is offered by the completion and described in the manual.
offered=" $(complete_line 'parlovoctl ')"
for word in $(parlovoctl --help | grep -oE '(^  |\| )[a-z][a-z-]*' | grep -oE '[a-z][a-z-]*' | sort -u); do
  answer=$(parlovoctl "$word" --not-an-option 2>&1 || true)
  if [[ "$answer" == *"unknown command"* ]]; then continue; fi
  [[ "$offered" == *" $word "* ]] || fail "completion does not offer the command $word"
  grep -qE "^\.B[IR]? \"?$word( |\"|$)" "$USR/share/man/man1/parlovoctl.1" || fail "parlovoctl(1) does not describe $word"
done

if [ "$failures" -ne 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "PASS: install layout under $STAGE"
