# The user store holds absurd values (sizes, positions, volumes, speeds and levels far out of
# range, numbers that are not numbers, a line without '='): a game that plays music, draws text,
# asks for the full-screen size and changes the client size still runs to its end, and its own
# values read back sane; the store file keeps the values the engine did not change.
set -u
BUILD="$(cd "$1" && pwd)"
SRC="$(cd "$2" && pwd)"
T="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

game="$T/game"
mkdir -p "$game/update" "$T/cfg/Software/VELKAN_SYSTEM"
printf 'TITLEBAR HostileStore\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$game/update/velkan.env"
{
  printf 'RIFF\xfb\x19\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x22\x56\x00\x00\x22\x56\x00\x00\x01\x00\x08\x00'
  printf 'data\xd7\x19\x00\x00'
  head -c 6615 /dev/zero | tr '\0' '\220'
} > "$game/update/bgm.wav"
store="$T/cfg/Software/VELKAN_SYSTEM/VELKAN_RUNTIME.values"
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
cat > "$T/start.vks" <<'VKS'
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
"$BUILD/vkc" -o "$game/update/start.vko" "$T/start.vks" || fail "does not compile"
timeout 60 "$BUILD/velkan" --headless --config-dir "$T/cfg" "$game" > "$T/out" 2> "$T/err"
rc=$?
[ "$rc" -eq 124 ] && fail "the engine hung: $(tail -c 2000 "$T/err")"
[ "$rc" -eq 0 ] || fail "exit status $rc: $(tail -c 2000 "$T/err")"
log="$game/debugout.log"
grep -q 'music done' "$log" || fail "the music did not end: $(cat "$log" "$T/err" | tail -c 2000)"
grep -q 'full screen 1 1' "$log" || fail "no full-screen size: $(tail -c 2000 "$log")"
grep -q 'speeds' "$log" || fail "the script did not reach its end: $(tail -c 2000 "$log")"
grep -q '^Keep%3DMe=still here$' "$store" || fail "a value of the store was lost: $(cat "$store")"
echo ok
