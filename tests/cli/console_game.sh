# A compiled game shows two pages of story text in its message window; replayed clicks pass the
# page waits, and the debug log gives the pen and the history's page count at each wait.
set -u
BUILD="$(cd "$1" && pwd)"
SRC="$(cd "$2" && pwd)"
T="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

src="$SRC/tests/text/console_game"
game="$T/game"
mkdir -p "$game/update"
printf 'TITLEBAR ConsoleGame\n' > "$game/update/velkan.env"
"$BUILD/vkc" -o "$game/update/start.vko" "$src/start.vks" || fail "does not compile"
timeout 30 "$BUILD/velkan" --headless --config-dir "$T/cfg" --input "$src/input.txt" \
  --screenshot "$T/out.png" "$game" > "$T/out" 2> "$T/err"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc: $(head -c 2000 "$T/err")"
[ -s "$T/out.png" ] || fail "no screenshot"
[ -f "$game/debugout.log" ] || fail "no debug log"
cut -c13- "$game/debugout.log" | iconv -f CP932 -t UTF-8 | sed 's/[ \r]*$//' > "$T/got"
sed -n 's|^//= \?||p' "$src/start.vks" | sed 's/[ \r]*$//' > "$T/want"
diff -u "$T/want" "$T/got" || fail "debug log differs"
echo "console game: ok"
