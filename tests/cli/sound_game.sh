# A compiled game in the headless backend plays a short music file to its end through the stream
# thread and the silent output, and the engine shuts down in order afterwards.
set -u
BUILD="$(cd "$1" && pwd)"
SRC="$(cd "$2" && pwd)"
T="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

src="$SRC/tests/sound/sound_game"
game="$T/game"
mkdir -p "$game/update"
printf 'TITLEBAR SoundGame\n' > "$game/update/velkan.env"
# 0.3 s of 8-bit mono sound at 22050 Hz.
{
  printf 'RIFF\xfb\x19\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x22\x56\x00\x00\x22\x56\x00\x00\x01\x00\x08\x00'
  printf 'data\xd7\x19\x00\x00'
  head -c 6615 /dev/zero | tr '\0' '\220'
} > "$game/update/bgm.wav"
"$BUILD/vkc" -o "$game/update/start.vko" "$src/start.vks" || fail "does not compile"
start=$(date +%s%N)
timeout 30 "$BUILD/velkan" --headless --config-dir "$T/cfg" "$game" > "$T/out" 2> "$T/err"
rc=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$rc" -eq 0 ] || fail "exit status $rc: $(head -c 2000 "$T/err")"
[ -f "$game/debugout.log" ] || fail "no debug log"
cut -c13- "$game/debugout.log" | sed 's/[ \r]*$//' > "$T/got"
sed -n 's|^//= \?||p' "$src/start.vks" | sed 's/[ \r]*$//' > "$T/want"
diff -u "$T/want" "$T/got" || fail "debug log differs"
# music_wait waited for the sound (0.3 s) but not for ever.
[ "$elapsed" -ge 300 ] || fail "music_wait did not wait ($elapsed ms)"
echo "sound game: ok ($elapsed ms)"
