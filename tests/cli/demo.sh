#!/usr/bin/env bash
# The bundled demo game, as the build leaves it, starts unattended: after three seconds it has
# reached its title screen without a script error and the screenshot shows a picture, not a blank;
# clicks take it through the scene to the mahjong table.
set -u
BUILD="$(cd "$1" && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$BUILD/demo/game/update/start.vko" ] || fail "no demo game in $BUILD/demo/game"
# A copy, so that the log and the save data do not land in the build tree.
cp -r "$BUILD/demo/game" "$tmp/game"
rm -f "$tmp/game/debugout.log"

timeout 60 "$BUILD/velkan" --headless --quit-after 3000 --screenshot "$tmp/shot.png" --config-dir "$tmp/cfg" \
  "$tmp/game" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc: $(cat "$tmp/err")"
log="$tmp/game/debugout.log"
[ -f "$log" ] || fail "no debugout.log: $(cat "$tmp/err")"
grep -q "demo: title shown" "$log" || fail "the title screen was not reached: $(cat "$log")"
# Script errors are logged with the object file and line: "TITLE.VKO(36) : sprite_move : ..."
if grep -aE '\.VKO\([0-9]+\)|\.vko\([0-9]+\)' "$log"; then fail "script errors in the log"; fi
if grep -a '^box: ' "$tmp/err"; then fail "the demo showed a message box"; fi
[ -s "$tmp/shot.png" ] || fail "no screenshot"

if command -v convert >/dev/null; then
  # The title is a night sky with text and sprites over it: many colours, and a lit area where
  # the name is written (a blank or black screen has one colour and no light).
  colours=$(convert "$tmp/shot.png" -format "%k" info:)
  [ "$colours" -gt 500 ] || fail "the screenshot has only $colours colours"
  bright=$(convert "$tmp/shot.png" -crop 440x80+100+120 -colorspace Gray -format "%[fx:int(255*maxima)]" info:)
  [ "$bright" -gt 200 ] || fail "no bright title text (brightest grey $bright)"
else
  echo "demo: imagemagick missing; picture checks skipped"
fi
# Clicks take it through the title (which, unattended, stays nine seconds), the four pages of the
# scene and the dealt hand to a finished hand that the rules module scores.
cp -r "$BUILD/demo/game" "$tmp/game2"
rm -f "$tmp/game2/debugout.log"
# A click every 400 ms: whatever waits for one takes it.
for t in $(seq 1600 400 12600); do
  printf '%d mouse down left 320 300\n%d mouse up left 320 300\n' "$t" "$((t + 50))"
done >"$tmp/clicks.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 13000 --input "$tmp/clicks.txt" --config-dir "$tmp/cfg2" \
  "$tmp/game2" >"$tmp/out2" 2>"$tmp/err2" || fail "the clicked run: $(cat "$tmp/err2")"
log2="$tmp/game2/debugout.log"
grep -q "demo: scene" "$log2" || fail "the click did not leave the title: $(cat "$log2")"
grep -q "demo: table" "$log2" || fail "the clicks did not reach the table: $(cat "$log2")"
grep -qE "demo: points [1-9][0-9]*00 [0-9]+ [0-9]+" "$log2" || fail "the finished hand was not scored: $(cat "$log2")"
if grep -aE '\.VKO\([0-9]+\)' "$log2"; then fail "script errors in the clicked run"; fi
if grep -a '^box: ' "$tmp/err2"; then fail "the clicked run showed a message box"; fi

if [ -n "${VK_KEEP_SHOTS:-}" ]; then cp "$tmp/shot.png" "$VK_KEEP_SHOTS/demo.png"; fi
echo ok
