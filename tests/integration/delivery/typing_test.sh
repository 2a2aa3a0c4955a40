#!/usr/bin/env bash
# Typed delivery reaches xterm (-u8, cat > file) and Qt fields exactly, under the us and de
# layouts and us+de (characters of the second group switch the group): ASCII, accents,
# sharp s, CJK, emoji, tabs, line feeds and 10,000 characters.
set -uo pipefail
source "$(dirname "$0")/delivery_lib.sh"

CASES=(
  'Hello, world! 0123456789 ~`!@#$%^&*()_+-=[]{}|\;:'"'"'",./<>?'
  'café naïve résumé — “quotes” à la carte, Ångström, ñ, ø, œ, €'
  'Straße ẞ Größe Maß'
  '你好世界，日本語のテキスト、한국어'
  'emoji 🎉👍🏽🚀 done'
  $'line one\nline two\n\tindented\n'
  # 60 different characters outside both maps: more than there are spare key codes, fewer
  # than their slots (four levels each).
  '的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可里后小么心多天而能好都然没日于起'
  # 110 different ones: more than the slots. xterm gets them typed, a slot rebound after the
  # pause; a window that pastes gets them through the clipboard.
  '的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与'
)
# Exactly 10,000 characters from the Basic Multilingual Plane (typed, not pasted), in lines.
UNIT='Dictation é ß 你好 — ok! '
LINE="$UNIT$UNIT$UNIT$UNIT"$'\n'
LONG=""
while [ ${#LONG} -lt 10000 ]; do LONG+="$LINE"; done
LONG="${LONG:0:10000}"
[ ${#LONG} -eq 10000 ] || { echo "FAIL: the long text has ${#LONG} characters"; exit 1; }

status=0
for layout in us de us,de; do
  setxkbmap "$layout" || { echo "FAIL: setxkbmap $layout"; exit 1; }
  xkbcomp -xkb "$DISPLAY" "$WORK/map-before" 2>/dev/null

  # xterm in UTF-8 mode, cat writing every byte it reads (no line buffering).
  out="$WORK/xterm-$layout"; : >"$out"
  expected="$WORK/xterm-$layout.expected"; : >"$expected"
  xterm -u8 -geometry 100x30 -e sh -c 'stty -icanon -echo -ixon; exec cat > "$1"' sh "$out" &
  desktop_track $!
  wait_focus XTerm || exit 1
  for text in "${CASES[@]}" "$LONG"; do
    "$CTL" type -- "$text" || { echo "FAIL: parlovoctl type ($layout)"; status=1; }
    printf '%s' "$text" >>"$expected"
  done
  wait_content "$out" "$expected" "xterm under $layout" || status=1
  stop_started

  # Qt plain text field: everything, line feeds included.
  out="$WORK/qt-$layout"; : >"$out"
  expected="$WORK/qt-$layout.expected"; : >"$expected"
  "$TARGET" --out "$out" --class QtTarget &
  desktop_track $!
  wait_ready "$out" QtTarget || exit 1
  for text in "${CASES[@]}" "$LONG"; do
    "$CTL" type -- "$text" || { echo "FAIL: parlovoctl type ($layout)"; status=1; }
    printf '%s' "$text" >>"$expected"
  done
  wait_content "$out" "$expected" "Qt text field under $layout" || status=1
  stop_started

  # Qt line edit: the single-line texts.
  out="$WORK/line-$layout"; : >"$out"
  expected="$WORK/line-$layout.expected"; : >"$expected"
  "$TARGET" --out "$out" --class QtLine --line-edit &
  desktop_track $!
  wait_ready "$out" QtLine || exit 1
  for text in "${CASES[@]:0:5}"; do
    "$CTL" type -- "$text" || { echo "FAIL: parlovoctl type ($layout)"; status=1; }
    printf '%s' "$text" >>"$expected"
  done
  wait_content "$out" "$expected" "Qt line edit under $layout" || status=1
  stop_started

  # The characters bound to spare key codes for the delivery are unbound again.
  xkbcomp -xkb "$DISPLAY" "$WORK/map-after" 2>/dev/null
  cmp -s "$WORK/map-before" "$WORK/map-after" || { echo "FAIL: the $layout keyboard map was left changed"; status=1; }
done
setxkbmap us
[ $status -eq 0 ] && echo "PASS"
exit $status
