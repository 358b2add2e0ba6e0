# In development mode the second mount phase runs under the "BOOTING VELKAN..." notice: it opens
# after the crash question, closes before the scripts run, and shows once; release mode shows none.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanNoticeTest 320 240
mkdir -p "$game/scenario" "$game/voice"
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
assemble "$tmp/start.vkasm" "$game/update/start.vko"
# Enough files that the folder scans call their pump many times over.
for i in $(seq 1 300); do : > "$game/scenario/s$i.vko"; done
: > "$game/voice/v1.ogg"
# A crash left its flag behind, so the run starts with the cache question.
store="$tmp/cfg/Software/VELKAN_SYSTEM"
mkdir -p "$store"
printf 'AbnormalTerminateFlg=1\n' > "$store/VELKAN_RUNTIME.values"

run_velkan --config-dir "$tmp/cfg" --answer no "$game"
expect_status 0 "development run"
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
run_velkan --config-dir "$tmp/cfg2" "$rel"
expect_status 0 "release run"
expect_in "$tmp/err" 'script box' "the release run did not reach its script"
expect_not_in "$tmp/err" '^notice' "release mode showed the notice"
echo ok
