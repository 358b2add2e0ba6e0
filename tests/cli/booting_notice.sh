# In development mode the second mount phase runs under the "BOOTING VELKAN..." notice: it opens
# after the crash question, closes before the scripts run, and shows once; release mode shows none.
set -u
BUILD="$(cd "$1" && pwd)"
VELKAN="$BUILD/velkan"
VKASM="$BUILD/vkasm"
VKARC="$BUILD/vkarc"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

game="$tmp/game"
mkdir -p "$game/update" "$game/scenario" "$game/voice"
printf 'TITLEBAR VelkanNoticeTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$game/update/velkan.env"
cat > "$tmp/start.vkasm" <<'ASM'
.lines 2
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
  push_s "script box"
  sys_void msgbox 1
  sys_void system_end 0
  ret
ASM
"$VKASM" -o "$game/update/start.vko" "$tmp/start.vkasm" || fail "vkasm failed"
# Enough files that the folder scans call their pump many times over.
for i in $(seq 1 300); do : > "$game/scenario/s$i.vko"; done
: > "$game/voice/v1.ogg"
# A crash left its flag behind, so the run starts with the cache question.
store="$tmp/cfg/Software/VELKAN_SYSTEM"
mkdir -p "$store"
printf 'AbnormalTerminateFlg=1\n' > "$store/VELKAN_RUNTIME.values"

timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg" --answer no "$game" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "development run: status $rc: $(cat "$tmp/err")"
# Each box line cut to its kind and the first line of its text.
grep -E '^(box|notice)' "$tmp/err" | sed -e 's/^\(box: [a-z/]*\) "[^"]*" "\([^"\\]*\).*/\1 \2/' -e 's/ *$//' >"$tmp/order"
cat > "$tmp/want" <<'WANT'
box: yesno/warning 前回のプログラム実行時に異常終了が確認されました。
notice: "BOOTING VELKAN..." "フォルダ情報の読み込み中…"
notice closed: "BOOTING VELKAN..."
box: ok script box
WANT
diff "$tmp/want" "$tmp/order" >&2 || fail "boxes and notice out of order: $(cat "$tmp/err")"

# The same game as archives only: release mode, no notice.
rel="$tmp/release"
mkdir -p "$rel"
"$VKARC" create -1 "$rel/fastdata.arc" "$game/update/velkan.env" || fail "vkarc failed"
"$VKARC" create -1 "$rel/data.arc" "$game/update/start.vko" || fail "vkarc failed"
timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg2" "$rel" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "release run: status $rc: $(cat "$tmp/err")"
grep -q 'script box' "$tmp/err" || fail "the release run did not reach its script: $(cat "$tmp/err")"
grep -q '^notice' "$tmp/err" && fail "release mode showed the notice: $(cat "$tmp/err")"
echo ok
