# A compiled game drives the mahjong module through the mahj_* calls with its table in script
# variables: wall, seats, deals, COM targets, draws, a win evaluated and published, bad indices reported.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanMahjongTest 320 240
cat > "$tmp/start.vks" <<'VKS'
int @M_my_score = 0;
int @M_my_pre_te#[14];
int @M_my_naki_flag#[14];
int @M_my_naki_flag2#[14];
int @M_my_sute#[40];
int @M_my_is_reach = 0;
int @M_my_reach_cyokugo = 0;
int @M_my_kaze = 0;
int @M_my_luck = 0;
int @M_my_unluck = 0;
int @M_tatioya = 0;
int @M_ba_kaze = 0;
int @M_ba_mawari = 0;
int @M_kan_kazu = 0;
int @M_ba_100ten = 0;
int @M_ba_1000ten = 0;
int @M_dora#[12];
int @M_dora_ura#[12];
int @M_maj_mode = 0;
int @M_pi_tumo_nokori = 0;
int @M_reach_sel_stat#[14];
int @M_com_end#[3][14];
int @M_com_endnaki#[3][14];
int @M_com_end2#[3][14];
int @M_com_endnaki2#[3][14];
int @M_com_pre_te#[3][14];
int @M_com_naki_flag#[3][14];
int @M_com_naki_flag2#[3][14];
int @M_com_sute#[3][40];
int @M_com_do_reach#[3];
int @M_com_do_naki#[3];
int @M_com_te_susunda#[3];
int @M_com_is_tenpai#[3];
int @M_com_yuusen = 0;
int @M_com_score#[3];
int @M_com_kaze#[3];
int @M_com_is_reach#[3];
int @M_com_reach_cyokugo#[3];
int @com_id#[3];
int @com_lvl#[3];
int @com_tuyosa#[3];
int @com_luck#[3];
int @com_unluck#[3];
int @ply_luck_seed#[4];
int @ply_unluck_seed#[4];
int @O_is_tumo_not_wait = 0;
int @O_is_quit = 0;
int @O_winner = 0;
int @O_is_kandora_akero = 0;
int @O_is_tenho = 0;
int @O_is_haitei = 0;
int @O_is_tumo = 0;
int @O_is_kan_cyokugo = 0;
int @M_last_sute = 0;
int @M_last_sute_pl = 0;
int #kuitan@CONFIG;
int #tumopin@CONFIG;
int #uradora@CONFIG;
int #kandora@CONFIG;
int #akau@CONFIG;
int #dobon@CONFIG;
int #tonnan@CONFIG;
int #syairi@CONFIG;
int #oyanagare@CONFIG;
int @ConEn = 0;
int @InSuv = 0;
int @M_yaku_no#[8];
int @M_yaku_han#[8];
int @M_yaku_fu_total = 0;
int @M_yaku_han_total = 0;
int @M_yaku_man_total = 0;
int @M_yaku_score = 0;
int @M_yaku_score_oya = 0;
int @M_yaku_score_ko = 0;
int @M_yaku_is_tumo = 0;
int @M_yaku_is_reach = 0;
int @M_yaku_my_kaze = 0;

void $init() { }

// eternal options: declared without a value, set here so that they exist
#kuitan@CONFIG = 1; #tumopin@CONFIG = 1; #uradora@CONFIG = 1; #kandora@CONFIG = 1; #akau@CONFIG = 0;
#dobon@CONFIG = 0; #tonnan@CONFIG = 0; #syairi@CONFIG = 0; #oyanagare@CONFIG = 0;

int _i;
for (_i = 0; _i < 12; _i++) { @M_dora#[_i] = -1; @M_dora_ura#[_i] = -1; }
for (_i = 0; _i < 40; _i++) { @M_my_sute#[_i] = -1; @M_com_sute#[0][_i] = -1; @M_com_sute#[1][_i] = -1; @M_com_sute#[2][_i] = -1; }
for (_i = 0; _i < 3; _i++) { @com_lvl#[_i] = 20 + _i; @com_tuyosa#[_i] = 3; }
@M_maj_mode = 4;
@M_tatioya = 1;
mahj_build_wall();
debug_print("left", @M_pi_tumo_nokori);
mahj_seat_winds();
debug_print("winds", @M_com_kaze#[0], @M_com_kaze#[1], @M_com_kaze#[2], @M_my_kaze);
mahj_deal_player();
mahj_deal_targets();
int _ok = 1;
for (_i = 0; _i < 13; _i++) { if (@M_my_pre_te#[_i] > @M_my_pre_te#[_i + 1]) _ok = 0; }
if (@M_my_pre_te#[13] != 600) _ok = 0;
debug_print("dealt", _ok);
mahj_com_show(1);
debug_print("shown", @M_com_pre_te#[1][0] == @M_com_end#[1][0] * 10);
int _t = mahj_draw();
debug_print("draw", _t >= 0 && _t < 380);

// The player's hand: 234m 567m 345p 777z 1z waiting on the East wind alone; by ron on it for West
// in the East round: red dragon, 30 + 2 (round-wind pair) + 2 (single wait) + 8 = 42 -> 50 fu
@M_my_pre_te#[0] = 20; @M_my_pre_te#[1] = 30; @M_my_pre_te#[2] = 40;
@M_my_pre_te#[3] = 50; @M_my_pre_te#[4] = 60; @M_my_pre_te#[5] = 70;
@M_my_pre_te#[6] = 130; @M_my_pre_te#[7] = 140; @M_my_pre_te#[8] = 152;
@M_my_pre_te#[9] = 370; @M_my_pre_te#[10] = 371; @M_my_pre_te#[11] = 372;
@M_my_pre_te#[12] = 310; @M_my_pre_te#[13] = 311;
@M_my_kaze = 2;
debug_print("waits", mahj_wait_count(3));
debug_print("score", mahj_evaluate(3));
mahj_publish_result();
debug_print("yaku", @M_yaku_no#[0], @M_yaku_han#[0], @M_yaku_no#[1], @M_yaku_fu_total, @M_yaku_score_oya, @M_yaku_score_ko);
debug_print("bad", mahj_evaluate(7), mahj_com_draw(3));
debug_print("cankan", mahj_can_kan(1));
system_end(0);
VKS
"$VKC" -o "$game/update/start.vko" "$tmp/start.vks" 2>"$tmp/vkc.err" || fail "vkc: $(cat "$tmp/vkc.err")"

run_velkan --config-dir "$tmp/cfg" "$game"
expect_status 0 "the run"
log="$game/debugout.log"
[ -f "$log" ] || fail "no debugout.log: $(cat "$tmp/err")"
check() { grep -q "$1" "$log" || fail "missing '$1' in the log: $(cat "$log") $(cat "$tmp/err")"; }
check 'left 70 '
check 'winds 3 0 1 2 '
check 'dealt 1 '
check 'shown 1 '
check 'draw 1 '
check 'waits 1 '
check 'score 16 '
check 'yaku 52 1 -1 50 8 4 '
check 'bad 0 0 '
check 'cankan 0 '
grep -q 'が発見できませんでした' "$tmp/err" && fail "a table variable was reported missing: $(cat "$tmp/err")"
grep -q 'mahj_evaluate : ' "$tmp/err" || fail "the bad player index was not reported: $(cat "$tmp/err")"
echo ok
