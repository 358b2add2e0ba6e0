#!/usr/bin/env bash
# A script shows a background and a sprite that turns and fades: the headless screenshot holds the
# blended pixels, and (under Xvfb) the real window shows the same picture.
set -euo pipefail
. "$(dirname "$0")/lib.sh" "$@"
if ! command -v convert >/dev/null || ! command -v compare >/dev/null; then
  echo "sprites_demo: imagemagick missing; skipped"
  exit 0
fi

game="$tmp/game"
make_game "$game" VelkanSpriteDemo 640 480
convert -size 640x480 gradient:'#203060-#e0a040' -depth 8 PNG24:"$game/update/bg.png"
convert -size 160x100 xc:none -fill '#30c0ff' -draw 'roundrectangle 0,0 159,99 20,20' \
  -fill '#ff3030' -draw 'circle 80,50 80,20' -depth 8 PNG32:"$game/update/chara.png"
cat >"$tmp/start.vks" <<'VKS'
// A background and a sprite that turns and fades, then holds still.
int @bg;
int @ch;
void $init() {
}
@bg = sprite_create_file("bg");
sprite_move(@bg, 0, 0);
@ch = sprite_create_file_transform("chara");
sprite_move(@ch, 320, 240);
sprite_rotate(@ch, 126.0, 800);
sprite_alfa_set(@ch, 90, 800);
sprite_alfa_wait(@ch);
debug_print("faded");
wait(1500);
system_end();
VKS
"$VKC" -o "$game/update/start.vko" "$tmp/start.vks" || fail "vkc"

"$VELKAN" --headless --quit-after 60000 --screenshot "$tmp/headless.png" --config-dir "$tmp/cfg" "$game" \
  2>"$tmp/err" || fail "velkan exited with $?: $(cat "$tmp/err")"
grep -q "faded" "$game/debugout.log" || fail "the fade did not end: $(cat "$game/debugout.log")"

px() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:; }
# Far from the sprite the background shows unchanged.
[ "$(px "$tmp/headless.png" 5 5)" = "$(px "$game/update/bg.png" 5 5)" ] || fail "background pixel"
# At the centre the opaque red of the sprite is blended with transparency 90:
# d = (s * (257 - 91) + d * 91) >> 8 per channel.
read -r br bg bb <<<"$(px "$game/update/bg.png" 320 240)"
want="$(( (255 * 166 + br * 91) >> 8 )) $(( (48 * 166 + bg * 91) >> 8 )) $(( (48 * 166 + bb * 91) >> 8 ))"
got="$(px "$tmp/headless.png" 320 240)"
[ "$got" = "$want" ] || fail "centre pixel $got, want $want"

if command -v xvfb-run >/dev/null && command -v import >/dev/null; then
  rm -f "$game/debugout.log"
  # The grab is taken once the script has seen the fade end; the script then ends itself.
  xvfb-run -a -s "-screen 0 800x600x24" bash -c '
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$1/velkan" --quit-after 60000 --config-dir "$2/cfg2" "$2/game" 2>"$2/sdl.err" &
    pid=$!
    for i in $(seq 1 300); do grep -q faded "$2/game/debugout.log" 2>/dev/null && break; sleep 0.05; done
    # The window shows the menu bar above the game picture and, in development mode, the status
    # bar of the same height under it: the picture is the 640x480 between the two.
    import -window VelkanSpriteDemo "$2/window.png"
    h=$(identify -format "%h" "$2/window.png")
    convert "$2/window.png" -crop "640x480+0+$(( (h - 480) / 2 ))" +repage "$2/screen.png"
    wait $pid || { cat "$2/sdl.err"; exit 1; }
  ' _ "$BUILD" "$tmp" || fail "the window run"
  diff_pixels=$(compare -metric AE "$tmp/headless.png" "$tmp/screen.png" null: 2>&1 || true)
  [ "$diff_pixels" = "0" ] || fail "the window differs from the headless picture in $diff_pixels pixels"
  echo "sprites_demo: the window matches the headless picture"
fi
if [ -n "${VK_KEEP_SHOTS:-}" ]; then cp "$tmp"/*.png "$VK_KEEP_SHOTS"/; fi
echo ok
