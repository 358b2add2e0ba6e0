#!/usr/bin/env bash
# The bundled demo game, as the build leaves it, starts unattended: after three seconds it has
# reached its title screen without a script error and the screenshot shows a picture, not a blank;
# a click on the title takes it on to the scene.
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
# A click on the title goes on to the scene at once (unattended, the title stays nine seconds).
cp -r "$BUILD/demo/game" "$tmp/game2"
rm -f "$tmp/game2/debugout.log"
printf '2000 mouse move 320 300\n2000 mouse down left 320 300\n2060 mouse up left 320 300\n' >"$tmp/click.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 6000 --input "$tmp/click.txt" --config-dir "$tmp/cfg2" \
  "$tmp/game2" >"$tmp/out2" 2>"$tmp/err2" || fail "the clicked run: $(cat "$tmp/err2")"
grep -q "demo: scene" "$tmp/game2/debugout.log" || fail "the click did not leave the title: $(cat "$tmp/game2/debugout.log")"
if grep -aE '\.VKO\([0-9]+\)' "$tmp/game2/debugout.log"; then fail "script errors in the clicked run"; fi

if [ -n "${VK_KEEP_SHOTS:-}" ]; then cp "$tmp/shot.png" "$VK_KEEP_SHOTS/demo.png"; fi
echo ok
