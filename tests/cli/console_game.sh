# A compiled game shows two pages of story text in its message window; replayed clicks pass the
# page waits, and the debug log gives the pen and the history's page count at each wait.
. "$(dirname "$0")/lib.sh" "$@"

src="$SRC/tests/text/console_game"
game="$tmp/game"
make_game "$game" ConsoleGame
"$VKC" -o "$game/update/start.vko" "$src/start.vks" || fail "does not compile"
run_velkan --config-dir "$tmp/cfg" --input "$src/input.txt" --screenshot "$tmp/out.png" "$game"
expect_status 0 "the run"
[ -s "$tmp/out.png" ] || fail "no screenshot"
debug_log "$game" > "$tmp/got"
wanted_log "$src/start.vks" > "$tmp/want"
diff -u "$tmp/want" "$tmp/got" || fail "debug log differs"
echo "console game: ok"
