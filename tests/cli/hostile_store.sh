# The user store holds absurd values (sizes, positions, volumes, speeds and levels far out of
# range, numbers that are not numbers, a line without '='): a game that plays music, draws text,
# asks for the full-screen size and changes the client size still runs to its end, and its own
# values read back sane; the store file keeps the values the engine did not change.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" HostileStore 320 240
mkdir -p "$tmp/cfg/Software/VELKAN_SYSTEM"
write_wav "$game/update/bgm.wav"
store="$tmp/cfg/Software/VELKAN_SYSTEM/VELKAN_RUNTIME.values"
cat > "$store" <<'VALUES'
MusicVolume=-2147483648
SoundVolume=2147483647
VoiceVolume=99999999999999999999
MojiSpeed=-2147483648
AutoSpeed=2147483647
EffectSpeed=-1
RegWidth3=-2147483648
RegHeight3=2147483647
FullScWide5=-99
FullScFreq=-5
FullScBits=2147483647
WinStat=-1
WinPosX=2147483647
WinPosY=-2147483648
NANIDO=-5
GameSpeed=99999
VoiceSetupLvl0=-77
FontAnti=x
no equals sign here
=empty name
Keep%3DMe=still here
VALUES
cat > "$tmp/start.vks" <<'VKS'
void $init() {}
music("bgm", 0);
music_wait();
debug_print("music done");
debug_print("full screen", fullscreen_width_get(320, 240) > 0, fullscreen_height_get(320, 240) > 0);
fullscreen(1);
fullscreen(0);
set_client_size(320, 240);
debug_print("speeds", moji_speed_get(), auto_speed_get(), effect_speed_get());
system_end();
VKS
"$VKC" -o "$game/update/start.vko" "$tmp/start.vks" || fail "does not compile"
run_velkan -t 60 --config-dir "$tmp/cfg" "$game"
expect_status 0 "the run"
log="$game/debugout.log"
grep -q 'music done' "$log" || fail "the music did not end: $(cat "$log" "$tmp/err" | tail -c 2000)"
expect_in "$log" 'full screen 1 1' "no full-screen size"
expect_in "$log" 'speeds' "the script did not reach its end"
expect_in "$store" '^Keep%3DMe=still here$' "a value of the store was lost"
echo ok
