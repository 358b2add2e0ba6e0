# Compiled games run headless: each tests/vkc/games/*.vks becomes update/start.vko of a game
# folder and must write the debug log its //= lines give (with replayed input when it has some).
set -u
BUILD="$(cd "$1" && pwd)"
SRC="$(cd "$2" && pwd)"
T="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# A game is one source (NAME.vks, compiled to start.vko) or a folder of sources compiled together
# (NAME/start.vks and the others); the expected lines are in the start source.
for src in "$SRC"/tests/vkc/games/*.vks "$SRC"/tests/vkc/games/*/start.vks; do
  [ -f "$src" ] || continue
  if [ "$(basename "$src")" = start.vks ]; then name="$(basename "$(dirname "$src")")"; else name="$(basename "$src" .vks)"; fi
  game="$T/$name"
  mkdir -p "$game/update"
  printf 'TITLEBAR VkcGameTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$game/update/velkan.env"
  if [ "$(basename "$src")" = start.vks ]; then
    "$BUILD/vkc" -o "$game/update" "$(dirname "$src")"/*.vks || fail "$name: does not compile"
  else
    "$BUILD/vkc" -o "$game/update/start.vko" "$src" || fail "$name: does not compile"
  fi
  # Replayed input, when the game has some: NAME.input beside the source or input.txt in its folder.
  input=()
  [ -f "${src%.vks}.input" ] && input=(--input "${src%.vks}.input")
  [ "$(basename "$src")" = start.vks ] && [ -f "$(dirname "$src")/input.txt" ] && input=(--input "$(dirname "$src")/input.txt")
  timeout 30 "$BUILD/velkan" --headless --config-dir "$T/cfg-$name" "${input[@]}" "$game" > "$T/$name.out" 2> "$T/$name.err"
  rc=$?
  [ "$rc" -eq 0 ] || fail "$name: exit status $rc: $(head -c 2000 "$T/$name.err")"
  [ -f "$game/debugout.log" ] || fail "$name: no debug log"
  # The log is CP932 with a time stamp before each line; debug_print ends every value with a blank.
  cut -c13- "$game/debugout.log" | iconv -f CP932 -t UTF-8 | sed 's/[ \r]*$//' > "$T/$name.got"
  sed -n 's|^//= \?||p' "$src" | sed 's/[ \r]*$//' > "$T/$name.want"
  diff -u "$T/$name.want" "$T/$name.got" > "$T/$name.diff" || fail "$name: debug log differs:
$(cat "$T/$name.diff")
$(head -c 2000 "$T/$name.err")"
done
echo "compiled games: ok"
