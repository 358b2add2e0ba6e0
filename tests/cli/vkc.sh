# vkc on the command line: help, objects beside the sources or in -o, --check, --scramble, messages and exit codes.
set -u
BUILD="$1"
VKC="$BUILD/vkc"
VKASM="$BUILD/vkasm"
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$VKC" --help | grep -q "usage: vkc" || fail "--help"
"$VKC" --bogus 2>/dev/null; [ $? -eq 2 ] || fail "unknown option exits 2"
"$VKC" 2>/dev/null; [ $? -eq 2 ] || fail "no input exits 2"

mkdir -p "$T/src" "$T/out"
cat > "$T/src/start.vks" <<'VKS'
int @count;
void $init() { debug_print("init"); }
@count = $twice(21);
> 太郎「こんにちは」\p\n
VKS
cat > "$T/src/lib.vks" <<'VKS'
int $twice(int _v) { return _v * 2; }
VKS

# Two files of one project into a directory
"$VKC" -o "$T/out" "$T/src/start.vks" "$T/src/lib.vks" || fail "project compile"
[ -f "$T/out/start.vko" ] && [ -f "$T/out/lib.vko" ] || fail "objects written into -o"
head -c 16 "$T/out/start.vko" | od -An -c | tr -d ' \n' | grep -q 'VelkanObjV1.000\\0' || fail "plain magic"

# The shared disassembler reads the object, and its text assembles to the same bytes
"$VKASM" -d "$T/out/start.vko" > "$T/start.vkasm" || fail "vkasm -d"
grep -q 'call \[0x' "$T/start.vkasm" || fail "call in the disassembly"
grep -q 'text "太郎「こんにちは」"' "$T/start.vkasm" || fail "story text in the disassembly"
"$VKASM" -o "$T/again.vko" "$T/start.vkasm" || fail "reassemble"
cmp -s "$T/out/start.vko" "$T/again.vko" || fail "round trip through the disassembler"

# --list: the disassembly with names, which assembles to the same object
mkdir -p "$T/listed"
"$VKC" --list -o "$T/listed" "$T/src/start.vks" "$T/src/lib.vks" || fail "--list"
grep -q 'call \$twice@GLOBAL 1' "$T/listed/start.vkasm" || fail "function names in the listing: $(cat "$T/listed/start.vkasm")"
grep -q 'set_i_pop int @count@GLOBAL' "$T/listed/start.vkasm" || fail "variable names in the listing"
"$VKASM" -o "$T/relisted.vko" "$T/listed/start.vkasm" || fail "assembling the listing"
cmp -s "$T/listed/start.vko" "$T/relisted.vko" || fail "the listing assembles to other bytes"

# A single source beside itself, and into a named file
cp "$T/src/lib.vks" "$T/lib2.vks"
"$VKC" "$T/lib2.vks" && [ -f "$T/lib2.vko" ] || fail "object beside the source"
"$VKC" -o "$T/named.vko" "$T/lib2.vks" && [ -f "$T/named.vko" ] || fail "-o file.vko"

# --check writes nothing
rm -f "$T/lib2.vko"
"$VKC" --check "$T/lib2.vks" || fail "--check of a good file"
[ ! -e "$T/lib2.vko" ] || fail "--check wrote an object"

# --scramble writes the second magic; the code reads back the same
"$VKC" --scramble -o "$T/s.vko" "$T/lib2.vks" || fail "--scramble"
head -c 16 "$T/s.vko" | od -An -c | tr -d ' \n' | grep -q 'VelkanObjX1.000\\0' || fail "scrambled magic"
"$VKASM" -d "$T/s.vko" | grep -v '^\.scramble' | grep -v '^;' > "$T/s.txt"
"$VKASM" -d "$T/named.vko" | grep -v '^;' > "$T/p.txt"
cmp -s "$T/s.txt" "$T/p.txt" || fail "scrambled code differs from plain code"

# Include names written on Windows: backslashes and another letter case
mkdir -p "$T/win/Lib"
printf 'int $Helper(int _v) { return _v; }\n' > "$T/win/Lib/Common.VKS"
printf 'include "lib\\\\common.vks";\nint @r;\n@r = $Helper(1);\n' > "$T/win/main.vks"
"$VKC" --check "$T/win/main.vks" || fail "include with a backslash and another case: $(cat "$T/win/main.vks")"

# A mistake: exit 1, file:line:column, the line and a caret
printf 'int @a;\nvoid $f() {\n  @a = @b;\n}\n' > "$T/bad.vks"
"$VKC" "$T/bad.vks" 2> "$T/err.txt"; [ $? -eq 1 ] || fail "error exits 1"
grep -q "bad.vks:3:8: error: undeclared variable @b@GLOBAL" "$T/err.txt" || fail "message with place: $(cat "$T/err.txt")"
grep -qx '    @a = @b;' "$T/err.txt" || fail "source line"
grep -qx '         ^' "$T/err.txt" || fail "caret line"
[ ! -e "$T/bad.vko" ] || fail "no object after an error"
echo "vkc command line: ok"
