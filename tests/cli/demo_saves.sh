#!/usr/bin/env bash
# A game of the demo saved in the scene through the menu's F2 and the save dialog; the next start
# loads it from the title's つづきから and the scene is there again, drawn afresh.
. "$(dirname "$0")/lib.sh" "$@"
# The runs' --quit-after 50000 only guards against a hang; the replay's quit ends them.

demo_copy "$tmp/game5"
{ clicks_at 320 300 800 3000 300; printf '4800 key down F2\n4850 key up F2\n'; } | run_for 5200 "$tmp/save.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/save.txt" --config-dir "$tmp/cfg5" \
  --answer "select:1010=0,timer,ok" "$tmp/game5" >/dev/null 2>"$tmp/err5" || fail "the save run: $(cat "$tmp/err5")"
grep -q '^dialog: "データのセーブ"' "$tmp/err5" || fail "no save dialog: $(cat "$tmp/err5")"
grep -A1 "demo: scene" "$tmp/game5/debugout.log" | grep -q "demo: saved 101" ||
  fail "not saved in the scene: $(cat "$tmp/game5/debugout.log")"
[ -f "$tmp/game5/savedata/velkan_0101.sav" ] || fail "no save file: $(ls "$tmp/game5/savedata")"
# The save carries the screen as a 160 x 120 thumbnail (its width and height at bytes 148 and 152).
thumb=$(od -An -tu4 -j148 -N8 "$tmp/game5/savedata/velkan_0101.sav" | tr -s ' ' | sed 's/^ //')
[ "$thumb" = "160 120" ] || fail "the save has no 160 x 120 thumbnail (width, height: $thumb)"
rm -f "$tmp/game5/debugout.log"
# (the quit leaves the loaded scene time to draw itself on a busy machine)
clicks_at 320 395 800 3200 600 | run_for 7000 "$tmp/load.txt"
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
echo ok
