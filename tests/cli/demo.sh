#!/usr/bin/env bash
# The bundled demo game, as the build leaves it, starts unattended: its opening movie plays, then
# it reaches its title screen without a script error and the screenshot shows a picture, not a
# blank. (demo_table, demo_movie, demo_settings and demo_saves take it further.)
. "$(dirname "$0")/lib.sh" "$@"
# The runs' --quit-after 50000 only guards against a hang; the replay's quit ends them.

demo_copy "$tmp/game"
run_for 5500 "$tmp/title.txt" </dev/null
timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/title.txt" --screenshot "$tmp/shot.png" \
  --config-dir "$tmp/cfg" "$tmp/game" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc: $(cat "$tmp/err")"
log="$tmp/game/debugout.log"
[ -f "$log" ] || fail "no debugout.log: $(cat "$tmp/err")"
grep -q "demo: opening movie done" "$log" || fail "the opening movie did not end: $(cat "$log")"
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

if [ -n "${VK_KEEP_SHOTS:-}" ]; then cp "$tmp/shot.png" "$VK_KEEP_SHOTS/demo.png"; fi
echo ok
