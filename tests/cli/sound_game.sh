# A compiled game in the headless backend plays a short music file to its end through the stream
# thread and the silent output, and the engine shuts down in order afterwards.
. "$(dirname "$0")/lib.sh" "$@"

src="$SRC/tests/sound/sound_game"
game="$tmp/game"
make_game "$game" SoundGame
write_wav "$game/update/bgm.wav"
"$VKC" -o "$game/update/start.vko" "$src/start.vks" || fail "does not compile"
start=$(now_ms)
run_velkan --config-dir "$tmp/cfg" "$game"
elapsed=$(($(now_ms) - start))
expect_status 0 "the run"
debug_log "$game" > "$tmp/got"
wanted_log "$src/start.vks" > "$tmp/want"
diff -u "$tmp/want" "$tmp/got" || fail "debug log differs"
# music_wait waited for the sound (0.3 s) but not for ever.
[ "$elapsed" -ge 300 ] || fail "music_wait did not wait ($elapsed ms)"
echo "sound game: ok ($elapsed ms)"
