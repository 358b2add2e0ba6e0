#!/usr/bin/env bash
# The bundled demo game, as the build leaves it, starts unattended: its opening movie plays, then
# it reaches its title screen without a script error and the screenshot shows a picture, not a
# blank; a click skips the movie; clicks take it through the scene to the mahjong table; the
# title's choices open the configuration dialog and the load dialog; a game saved through the
# save dialog comes back in the next start.
. "$(dirname "$0")/lib.sh" "$@"
# run_for MS OUT: the replayed events on stdin, then a quit at MS, all timed from the start of the
# script's run, into the replay file OUT; a slow start-up then cannot shift them against the game.
# --quit-after 50000 in the runs only guards against a hang.
run_for() { { echo "clock run"; cat; echo "$1 quit"; } >"$2"; }

[ -f "$BUILD/demo/game/update/start.vko" ] || fail "no demo game in $BUILD/demo/game"
# A copy, so that the log and the save data do not land in the build tree.
cp -r "$BUILD/demo/game" "$tmp/game"
rm -f "$tmp/game/debugout.log"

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
# Clicks take it through the title (which, unattended, stays nine seconds), the four pages of the
# scene and the dealt hand to a finished hand that the rules module scores.
cp -r "$BUILD/demo/game" "$tmp/game2"
rm -f "$tmp/game2/debugout.log"
# A click every 400 ms: whatever waits for one takes it.
for t in $(seq 1600 400 12600); do
  printf '%d mouse down left 320 300\n%d mouse up left 320 300\n' "$t" "$((t + 50))"
done | run_for 13000 "$tmp/clicks.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/clicks.txt" --config-dir "$tmp/cfg2" \
  "$tmp/game2" >"$tmp/out2" 2>"$tmp/err2" || fail "the clicked run: $(cat "$tmp/err2")"
log2="$tmp/game2/debugout.log"
grep -q "demo: scene" "$log2" || fail "the click did not leave the title: $(cat "$log2")"
grep -q "demo: table" "$log2" || fail "the clicks did not reach the table: $(cat "$log2")"
grep -qE "demo: points [1-9][0-9]*00 [0-9]+ [0-9]+" "$log2" || fail "the finished hand was not scored: $(cat "$log2")"
if grep -aE '\.VKO\([0-9]+\)' "$log2"; then fail "script errors in the clicked run"; fi
if grep -a '^box: ' "$tmp/err2"; then fail "the clicked run showed a message box"; fi

# The opening movie: half way through, the picture is the movie's night view (many colours),
# and the title has not come yet. A stalled run gets a second, longer try.
cp -r "$BUILD/demo/game" "$tmp/game3"
for ms in 1500 2500; do
  rm -f "$tmp/game3/debugout.log"
  run_for "$ms" "$tmp/movie.txt" </dev/null
  timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/movie.txt" --screenshot "$tmp/movie.png" \
    --config-dir "$tmp/cfg3" "$tmp/game3" >/dev/null 2>"$tmp/err3" || fail "the movie run: $(cat "$tmp/err3")"
  grep -q "demo: opening movie" "$tmp/game3/debugout.log" && break
done
grep -q "demo: opening movie" "$tmp/game3/debugout.log" || fail "no movie: $(cat "$tmp/game3/debugout.log")"
if grep -q "demo: opening movie done" "$tmp/game3/debugout.log"; then fail "the movie ended before its time"; fi
if command -v convert >/dev/null; then
  colours=$(convert "$tmp/movie.png" -format "%k" info:)
  [ "$colours" -gt 500 ] || fail "the movie picture has only $colours colours"
fi

# The title's 環境設定 opens the configuration dialog; its answer is kept in the user settings.
# The run is shorter than the movie, so the dialog opens only if the first click skipped it.
clicks_at() {  # clicks_at X Y FROM TO STEP: a click every STEP ms from FROM to TO at (X, Y)
  for t in $(seq "$3" "$5" "$4"); do
    printf '%d mouse move %d %d\n%d mouse down left %d %d\n%d mouse up left %d %d\n' \
      "$t" "$1" "$2" "$((t + 10))" "$1" "$2" "$((t + 60))" "$1" "$2"
  done
}
cp -r "$BUILD/demo/game" "$tmp/game4"
clicks_at 470 395 800 2800 400 | run_for 3000 "$tmp/config.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/config.txt" --config-dir "$tmp/cfg4" \
  --answer "select:1048=1,set:21001=300,ok" "$tmp/game4" >/dev/null 2>"$tmp/err4" || fail "the settings run: $(cat "$tmp/err4")"
grep -q '^dialog: "コンフィグレーション"' "$tmp/err4" || fail "the configuration dialog did not open: $(cat "$tmp/err4")"
grep -q "demo: settings closed" "$tmp/game4/debugout.log" || fail "the dialog did not return: $(cat "$tmp/game4/debugout.log")"
grep -rq '^MusicVolume=300$' "$tmp/cfg4" || fail "the music volume was not stored: $(cat "$tmp"/cfg4/Software/*/*.values)"

# Save in the scene through the menu's F2 and the save dialog; the next start loads it from the
# title's つづきから and the scene is there again, drawn afresh.
cp -r "$BUILD/demo/game" "$tmp/game5"
{ clicks_at 320 300 800 3000 300; printf '4800 key down F2\n4850 key up F2\n'; } | run_for 5200 "$tmp/save.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/save.txt" --config-dir "$tmp/cfg5" \
  --answer "select:1010=0,timer,ok" "$tmp/game5" >/dev/null 2>"$tmp/err5" || fail "the save run: $(cat "$tmp/err5")"
grep -q '^dialog: "データのセーブ"' "$tmp/err5" || fail "no save dialog: $(cat "$tmp/err5")"
grep -A1 "demo: scene" "$tmp/game5/debugout.log" | grep -q "demo: saved 101" ||
  fail "not saved in the scene: $(cat "$tmp/game5/debugout.log")"
[ -f "$tmp/game5/savedata/velkan_0101.sav" ] || fail "no save file: $(ls "$tmp/game5/savedata")"
rm -f "$tmp/game5/debugout.log"
clicks_at 320 395 800 3200 600 | run_for 4500 "$tmp/load.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/load.txt" --config-dir "$tmp/cfg5" \
  --screenshot "$tmp/loaded.png" --answer "select:1010=0,timer,ok" "$tmp/game5" >/dev/null 2>"$tmp/err5" ||
  fail "the load run: $(cat "$tmp/err5")"
grep -q '^dialog: "データのロード"' "$tmp/err5" || fail "no load dialog: $(cat "$tmp/err5")"
grep -q 'ミケのごあいさつ' "$tmp/err5" || fail "the dialog does not list the saved scene: $(cat "$tmp/err5")"
log5="$tmp/game5/debugout.log"
grep -q "demo: loading 101" "$log5" && grep -q "demo: loaded" "$log5" || fail "the save was not loaded: $(cat "$log5")"
if grep -aE '\.VKO\([0-9]+\)' "$log5"; then fail "script errors after the load"; fi
if sed -n '/demo: loaded/,$p' "$log5" | grep -q "demo: title"; then fail "the load went back to the title"; fi
if command -v convert >/dev/null; then
  # The room's plaster wall above, the dark blue message window below.
  wall=$(convert "$tmp/loaded.png" -crop 1x1+320+60 -depth 8 -format "%[fx:int(255*r)] %[fx:int(255*b)]" info:)
  win=$(convert "$tmp/loaded.png" -crop 1x1+100+430 -depth 8 -format "%[fx:int(255*r)] %[fx:int(255*b)]" info:)
  set -- $wall $win
  [ "$1" -gt 150 ] && [ "$1" -gt "$2" ] || fail "no room wall after the load (red, blue $wall)"
  [ "$4" -gt "$3" ] || fail "no message window after the load (red, blue $win)"
fi

if [ -n "${VK_KEEP_SHOTS:-}" ]; then cp "$tmp/shot.png" "$VK_KEEP_SHOTS/demo.png"; fi
echo ok
