# vkc on the command line: help, objects beside the sources or in -o, --check, --scramble, messages and exit codes.
. "$(dirname "$0")/lib.sh" "$@"

"$VKC" --help | grep -q "usage: vkc" || fail "--help"
"$VKC" --bogus 2>/dev/null; [ $? -eq 2 ] || fail "unknown option exits 2"
"$VKC" 2>/dev/null; [ $? -eq 2 ] || fail "no input exits 2"

mkdir -p "$tmp/src" "$tmp/out"
cat > "$tmp/src/start.vks" <<'VKS'
int @count;
void $init() { debug_print("init"); }
@count = $twice(21);
> 太郎「こんにちは」\p\n
VKS
cat > "$tmp/src/lib.vks" <<'VKS'
int $twice(int _v) { return _v * 2; }
VKS

# Two files of one project into a directory
"$VKC" -o "$tmp/out" "$tmp/src/start.vks" "$tmp/src/lib.vks" || fail "project compile"
[ -f "$tmp/out/start.vko" ] && [ -f "$tmp/out/lib.vko" ] || fail "objects written into -o"
head -c 16 "$tmp/out/start.vko" | od -An -c | tr -d ' \n' | grep -q 'VelkanObjV1.000\\0' || fail "plain magic"

# The shared disassembler reads the object, and its text assembles to the same bytes
"$VKASM" -d "$tmp/out/start.vko" > "$tmp/start.vkasm" || fail "vkasm -d"
grep -q 'call \[0x' "$tmp/start.vkasm" || fail "call in the disassembly"
grep -q 'text "太郎「こんにちは」"' "$tmp/start.vkasm" || fail "story text in the disassembly"
"$VKASM" -o "$tmp/again.vko" "$tmp/start.vkasm" || fail "reassemble"
cmp -s "$tmp/out/start.vko" "$tmp/again.vko" || fail "round trip through the disassembler"

# --list: the disassembly with names, which assembles to the same object
mkdir -p "$tmp/listed"
"$VKC" --list -o "$tmp/listed" "$tmp/src/start.vks" "$tmp/src/lib.vks" || fail "--list"
grep -q 'call \$twice@GLOBAL 1' "$tmp/listed/start.vkasm" || fail "function names in the listing: $(cat "$tmp/listed/start.vkasm")"
grep -q 'set_i_pop int @count@GLOBAL' "$tmp/listed/start.vkasm" || fail "variable names in the listing"
"$VKASM" -o "$tmp/relisted.vko" "$tmp/listed/start.vkasm" || fail "assembling the listing"
cmp -s "$tmp/listed/start.vko" "$tmp/relisted.vko" || fail "the listing assembles to other bytes"

# A single source beside itself, and into a named file
cp "$tmp/src/lib.vks" "$tmp/lib2.vks"
"$VKC" "$tmp/lib2.vks" && [ -f "$tmp/lib2.vko" ] || fail "object beside the source"
"$VKC" -o "$tmp/named.vko" "$tmp/lib2.vks" && [ -f "$tmp/named.vko" ] || fail "-o file.vko"

# --check writes nothing
rm -f "$tmp/lib2.vko"
"$VKC" --check "$tmp/lib2.vks" || fail "--check of a good file"
[ ! -e "$tmp/lib2.vko" ] || fail "--check wrote an object"

# --scramble writes the second magic; the code reads back the same
"$VKC" --scramble -o "$tmp/s.vko" "$tmp/lib2.vks" || fail "--scramble"
head -c 16 "$tmp/s.vko" | od -An -c | tr -d ' \n' | grep -q 'VelkanObjX1.000\\0' || fail "scrambled magic"
"$VKASM" -d "$tmp/s.vko" | grep -v '^\.scramble' | grep -v '^;' > "$tmp/s.txt"
"$VKASM" -d "$tmp/named.vko" | grep -v '^;' > "$tmp/p.txt"
cmp -s "$tmp/s.txt" "$tmp/p.txt" || fail "scrambled code differs from plain code"

# Include names written on Windows: backslashes and another letter case
mkdir -p "$tmp/win/Lib"
printf 'int $Helper(int _v) { return _v; }\n' > "$tmp/win/Lib/Common.VKS"
printf 'include "lib\\\\common.vks";\nint @r;\n@r = $Helper(1);\n' > "$tmp/win/main.vks"
"$VKC" --check "$tmp/win/main.vks" || fail "include with a backslash and another case: $(cat "$tmp/win/main.vks")"

# A mistake: exit 1, file:line:column, the line and a caret
printf 'int @a;\nvoid $f() {\n  @a = @b;\n}\n' > "$tmp/bad.vks"
"$VKC" "$tmp/bad.vks" 2> "$tmp/err.txt"; [ $? -eq 1 ] || fail "error exits 1"
grep -q "bad.vks:3:8: error: undeclared variable @b@GLOBAL" "$tmp/err.txt" || fail "message with place: $(cat "$tmp/err.txt")"
grep -qx '    @a = @b;' "$tmp/err.txt" || fail "source line"
grep -qx '         ^' "$tmp/err.txt" || fail "caret line"
[ ! -e "$tmp/bad.vko" ] || fail "no object after an error"
# A file that cannot be read: the tools say why
mkdir -p "$tmp/afolder.vks"
"$VKC" "$tmp/nothere.vks" 2> "$tmp/err.txt"; [ $? -eq 1 ] || fail "a missing file exits 1"
grep -q "cannot read $tmp/nothere.vks: no such file" "$tmp/err.txt" || fail "vkc on a missing file: $(cat "$tmp/err.txt")"
"$VKC" "$tmp/afolder.vks" 2> "$tmp/err.txt"
grep -q "cannot read $tmp/afolder.vks: a folder, not a file" "$tmp/err.txt" || fail "vkc on a folder: $(cat "$tmp/err.txt")"
"$BUILD/vkasm" "$tmp/nothere.vkasm" 2> "$tmp/err.txt"
grep -q "vkasm: cannot read $tmp/nothere.vkasm: no such file" "$tmp/err.txt" || fail "vkasm: $(cat "$tmp/err.txt")"
"$BUILD/vkpic" encode "$tmp/nothere.png" "$tmp/x.rct" 2> "$tmp/err.txt"
grep -q "vkpic: cannot read $tmp/nothere.png: no such file" "$tmp/err.txt" || fail "vkpic: $(cat "$tmp/err.txt")"
"$BUILD/vkarc" create "$tmp/x.arc" "$tmp/afolder.vks" 2> "$tmp/err.txt"
grep -q "vkarc: cannot read $tmp/afolder.vks: a folder, not a file" "$tmp/err.txt" || fail "vkarc: $(cat "$tmp/err.txt")"

# An output directory that is not there is named as such, and nothing is made
st=0; "$VKC" -o "$tmp/no-such-dir" "$tmp/src/start.vks" "$tmp/src/lib.vks" 2> "$tmp/err.txt" || st=$?
[ "$st" -eq 1 ] || fail "-o to a missing directory exited with $st, not 1"
grep -q "the output directory $tmp/no-such-dir does not exist" "$tmp/err.txt" || fail "-o to a missing directory: $(cat "$tmp/err.txt")"
[ ! -e "$tmp/no-such-dir" ] || fail "-o made the missing directory"

# The option list of docs/language.md names the options of --help
"$VKC" --help | sed -n 's/^  \(-[-A-Za-z]*\).*/\1/p' | sort > "$tmp/help-options"
sed -n '/^vkc \[options\] FILE.vks/,/^```/p' "$SRC/docs/language.md" | sed -n 's/^  \(-[-A-Za-z]*\).*/\1/p' | sort \
  > "$tmp/doc-options"
[ "$(wc -l < "$tmp/help-options")" -ge 7 ] || fail "vkc --help lists too few options: $(cat "$tmp/help-options")"
diff "$tmp/help-options" "$tmp/doc-options" >&2 || fail "docs/language.md and vkc --help list other options"
echo "vkc command line: ok"
