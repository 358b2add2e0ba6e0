#!/usr/bin/env bash
# The first game of docs/making-a-game.md, taken from the page as it stands: it compiles, its page
# wait waits for the player, the text appears in the message area, two clicks take it to its end;
# its second version saves with F2 through the save dialog, and after a restart F3 loads the save,
# the stage is made again and the page waits still wait for clicks that take it to its end; its
# mahjong hand plays to its end without a box.
. "$(dirname "$0")/lib.sh" "$@"

doc="$SRC/docs/making-a-game.md"
# The page's vks blocks, one file each: block1.vks, block2.vks, ...
awk -v dir="$tmp" '/^```vks$/ { n++; on = 1; next } /^```$/ { on = 0 } on { print > (dir "/block" n ".vks") }' "$doc"
[ -f "$tmp/block1.vks" ] && [ -f "$tmp/block2.vks" ] || fail "the page has not its two script blocks"

game="$tmp/mygame"
mkdir -p "$game/update"
printf 'TITLEBAR My|First|Game\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n' | iconv -t CP932 > "$game/update/velkan.env"
cp "$tmp/block1.vks" "$tmp/start.vks"
"$VKC" -o "$game/update" "$tmp/start.vks" || fail "the first script does not compile"
pic="$(ls "$BUILD"/demo/game/update/*.png 2>/dev/null | head -1)"
[ -n "$pic" ] || fail "no PNG in the demo build to use as the background"
"$BUILD/vkpic" encode "$pic" "$game/update/bg.rct" || fail "vkpic encode failed"

# Unattended, the first page waits: no end, and the text is in the message area.
run_velkan --quit-after 1500 --screenshot "$tmp/shot.png" --config-dir "$tmp/cfg" "$game"
expect_status 0 "the unattended run"
log="$game/debugout.log"
expect_in "$log" "engine is up" "the game did not start"
if grep -q "done" "$log"; then fail "the page wait did not wait"; fi
if grep -aE '\.VKO\([0-9]+\)' "$log"; then fail "script errors"; fi
if command -v convert >/dev/null; then
  white=$(convert "$tmp/shot.png" -crop 560x100+40+360 -fill black +opaque white -fill white -opaque white \
    -format "%[fx:int(w*h*mean)]" info:)
  [ "$white" -gt 100 ] || fail "no text in the message area ($white white pixels)"
fi
# Clicks take it through both pages to the end of the program, well before the time limit (a
# click every half second, so that a slow start loses none that matter).
rm -f "$log"
for t in $(seq 1200 500 8000); do printf '%d mouse down left 10 10\n%d mouse up left 10 10\n' "$t" "$((t + 50))"; done \
  >"$tmp/clicks.txt"
run_velkan --quit-after 20000 --input "$tmp/clicks.txt" --config-dir "$tmp/cfg" "$game"
expect_status 0 "the clicked run"
expect_in "$log" "done" "the clicks did not reach the end"

# The second version: F2 in the first page saves into the first row of the save dialog.
game2="$tmp/mygame2"
mkdir -p "$game2/update"
cp "$game/update/velkan.env" "$game/update/bg.rct" "$game2/update/"
cp "$tmp/block2.vks" "$tmp/start.vks"
"$VKC" -o "$game2/update" "$tmp/start.vks" || fail "the second version does not compile"
printf 'clock run\n1000 key down F2\n1050 key up F2\n2500 quit\n' >"$tmp/save.txt"
run_velkan --quit-after 20000 --input "$tmp/save.txt" --answer 'select:1010=0,ok' --config-dir "$tmp/cfg2" "$game2"
expect_status 0 "the saving run"
expect_in "$tmp/err" 'dialog: "データのセーブ"' "F2 showed no save dialog"
[ -f "$game2/savedata/velkan_0101.sav" ] || fail "no save in the first slot: $(ls "$game2/savedata" 2>&1)"
# A new start: F3 loads it, and the loaded game's page waits still wait (no clicks: no end).
printf 'clock run\n1000 key down F3\n1050 key up F3\n3000 quit\n' >"$tmp/load.txt"
rm -f "$game2/debugout.log"
run_velkan --quit-after 20000 --input "$tmp/load.txt" --answer 'select:1010=0,ok' --config-dir "$tmp/cfg2" "$game2"
expect_status 0 "the unattended loading run"
expect_in "$tmp/err" 'dialog: "データのロード"' "F3 showed no load dialog"
if grep -q "done" "$game2/debugout.log" 2>/dev/null; then fail "the page wait did not wait after the load"; fi
# Then with clicks, which take the loaded game through its two pages.
printf 'clock run\n1000 key down F3\n1050 key up F3\n' >"$tmp/load.txt"
for t in $(seq 2500 500 8000); do printf '%d mouse down left 10 10\n%d mouse up left 10 10\n' "$t" "$((t + 50))"; done \
  >>"$tmp/load.txt"
rm -f "$game2/debugout.log"
run_velkan --quit-after 20000 --input "$tmp/load.txt" --answer 'select:1010=0,ok' --config-dir "$tmp/cfg2" \
  --screenshot "$tmp/loaded.png" "$game2"
expect_status 0 "the loading run"
expect_in "$tmp/err" 'dialog: "データのロード"' "F3 showed no load dialog"
expect_in "$tmp/err" '  -> 101' "the load dialog did not take the first slot"
expect_in "$game2/debugout.log" "done" "the loaded game did not reach its end"
if grep -aE '\.VKO\([0-9]+\)' "$game2/debugout.log"; then fail "script errors after the load"; fi

# The mahjong hand, under the table declarations of the demo as the page says: one hand is
# played to its end without a box (a missing table variable shows one at every call).
[ -f "$tmp/block3.vks" ] || fail "the page has no mahjong block"
game3="$tmp/mygame3"
mkdir -p "$game3/update"
cp "$game/update/velkan.env" "$game3/update/"
sed -n '/^int @M_my_score/,/^int @M_yaku_my_kaze/p' "$SRC/demo/scripts/table.vks" >"$tmp/start.vks"
[ -s "$tmp/start.vks" ] || fail "no table declarations in demo/scripts/table.vks"
cat "$tmp/block3.vks" >>"$tmp/start.vks"
"$VKC" -o "$game3/update" "$tmp/start.vks" || fail "the mahjong hand does not compile"
run_velkan --quit-after 10000 --config-dir "$tmp/cfg3" "$game3"
expect_status 0 "the mahjong hand"
expect_in "$game3/debugout.log" "table: " "the hand did not reach its end"
if grep -a '^box:' "$tmp/err"; then fail "boxes during the mahjong hand"; fi
if grep -aE '\.VKO\([0-9]+\)' "$game3/debugout.log"; then fail "script errors in the mahjong hand"; fi
echo ok
