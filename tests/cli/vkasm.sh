# vkasm's command line as docs/assembly.md gives it: assemble beside the source or into -o, disassemble
# to standard output, and the exit status 1 for input it cannot use (a folder among them), 2 for usage.
. "$(dirname "$0")/lib.sh" "$@"
cd "$tmp"
printf '.entry main\nmain:\n  push_i 1\n  ret\n' > ok.vkasm
"$VKASM" ok.vkasm || fail "assembling ok.vkasm"
[ -s ok.vko ] || fail "no ok.vko beside the source"
"$VKASM" -d ok.vko > ok.txt || fail "disassembling"
grep -q '^  push_i 1$' ok.txt || fail "disassembly: $(cat ok.txt)"
"$VKASM" -o again.vko ok.txt && cmp -s ok.vko again.vko || fail "the disassembly does not assemble to the same bytes"
"$VKASM" --help > /dev/null 2>&1 || fail "vkasm --help exited with $?"

# status want args...: vkasm's exit status must be want, and no object may appear for a failure
status() {
  local want="$1"; shift
  local st=0
  "$VKASM" "$@" > /dev/null 2> err.txt || st=$?
  [ "$st" -eq "$want" ] || fail "vkasm $*: exit status $st, want $want: $(cat err.txt)"
}
mkdir folder
printf 'no_such_op 1\n' > bad.vkasm
status 1 folder
[ ! -e folder.vko ] || fail "a folder was assembled into folder.vko"
grep -q 'cannot read folder' err.txt || fail "a folder as the source: $(cat err.txt)"
status 1 missing.vkasm
status 1 bad.vkasm
grep -q "bad.vkasm: line 1: unknown instruction 'no_such_op'" err.txt || fail "bad source: $(cat err.txt)"
[ ! -e bad.vko ] || fail "an object was written for a bad source"
status 1 -d ok.vkasm
status 2
status 2 --bogus ok.vkasm
status 2 ok.vkasm other.vkasm
echo "vkasm command line: ok"
