# Compiled games run headless: each tests/vkc/games/*.vks becomes update/start.vko of a game
# folder and must write the debug log its //= lines give (with replayed input when it has some).
. "$(dirname "$0")/lib.sh" "$@"

# A game is one source (NAME.vks, compiled to start.vko) or a folder of sources compiled together
# (NAME/start.vks and the others); the expected lines are in the start source.
for src in "$SRC"/tests/vkc/games/*.vks "$SRC"/tests/vkc/games/*/start.vks; do
  [ -f "$src" ] || continue
  if [ "$(basename "$src")" = start.vks ]; then name="$(basename "$(dirname "$src")")"; else name="$(basename "$src" .vks)"; fi
  game="$tmp/$name"
  make_game "$game" VkcGameTest 320 240
  if [ "$(basename "$src")" = start.vks ]; then
    "$VKC" -o "$game/update" "$(dirname "$src")"/*.vks || fail "$name: does not compile"
  else
    "$VKC" -o "$game/update/start.vko" "$src" || fail "$name: does not compile"
  fi
  # Replayed input, when the game has some: NAME.input beside the source or input.txt in its folder.
  input=()
  [ -f "${src%.vks}.input" ] && input=(--input "${src%.vks}.input")
  [ "$(basename "$src")" = start.vks ] && [ -f "$(dirname "$src")/input.txt" ] && input=(--input "$(dirname "$src")/input.txt")
  run_velkan --config-dir "$tmp/cfg-$name" "${input[@]}" "$game"
  expect_status 0 "$name"
  debug_log "$game" > "$tmp/$name.got"
  wanted_log "$src" > "$tmp/$name.want"
  diff -u "$tmp/$name.want" "$tmp/$name.got" > "$tmp/$name.diff" || fail "$name: debug log differs:
$(cat "$tmp/$name.diff")
$(head -c 2000 "$tmp/err")"
done
echo "compiled games: ok"
