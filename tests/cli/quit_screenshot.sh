# --quit-after ends a game that would run forever with status 0, and --screenshot then holds the window picture;
# a replayed quit, timed from the start of the script's run, ends it the same way.
set -u
BUILD="$(cd "$1" && pwd)"
VELKAN="$BUILD/velkan"
VKASM="$BUILD/vkasm"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

game="$tmp/game"
mkdir -p "$game/update"
printf 'TITLEBAR QuitShotTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 200\n' > "$game/update/velkan.env"
cat > "$tmp/start.vkasm" <<'ASM'
.lines 4
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
main_wait:
  push_i 50
  sys_void wait 1
  jmp main_wait
  ret
ASM
"$VKASM" -o "$game/update/start.vko" "$tmp/start.vkasm" || fail "vkasm failed"

cd "$tmp"  # a relative --screenshot name is taken from the starting folder, not the game folder
start=$(date +%s%N)
timeout 20 "$VELKAN" --headless --quit-after 300 --screenshot shot.png --config-dir "$tmp/cfg" "$game" 2>"$tmp/err"
rc=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$rc" -eq 0 ] || fail "exit status $rc, want 0: $(cat "$tmp/err")"
[ "$took" -ge 300 ] || fail "ended after $took ms, before the quit time"
[ -f "$tmp/shot.png" ] || fail "no screenshot"
# PNG signature, then the IHDR width and height (big-endian) at bytes 16..23.
sig=$(od -An -tx1 -N8 "$tmp/shot.png" | tr -d ' \n')
[ "$sig" = "89504e470d0a1a0a" ] || fail "not a PNG file"
size=$(od -An -tu1 -j16 -N8 "$tmp/shot.png" | tr -s ' ' | sed 's/^ //')
[ "$size" = "0 0 1 64 0 0 0 200" ] || fail "picture size bytes $size, want 320 x 200"

# The replayed quit (the long --quit-after only guards against a hang: the outer timeout comes first).
rm -f "$tmp/shot.png"
printf 'clock run\n300 quit\n' > "$tmp/quit.txt"
start=$(date +%s%N)
timeout 30 "$VELKAN" --headless --quit-after 60000 --input "$tmp/quit.txt" --screenshot shot.png \
  --config-dir "$tmp/cfg" "$game" 2>"$tmp/err"
rc=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$rc" -eq 0 ] || fail "replayed quit: exit status $rc, want 0: $(cat "$tmp/err")"
[ "$took" -ge 300 ] || fail "the replayed quit ended the run after $took ms, before its time"
[ -f "$tmp/shot.png" ] || fail "no screenshot after the replayed quit"
echo ok
