#!/usr/bin/env bash
# The first game of docs/making-a-game.md, taken from the page as it stands: it compiles, its page
# wait waits for the player, the text appears in the message area, two clicks take it to its end;
# the page's save and load fragment compiles too.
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
"$VKC" --check "$tmp/block2.vks" || fail "the save and load fragment does not compile"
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
echo ok
