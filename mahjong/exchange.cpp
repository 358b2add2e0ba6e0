// The exchange of the mahjong table state with the scripts' global and eternal variables.
#include <algorithm>
#include <cstddef>
#include <string>

#include "core/machine.h"
#include "core/report.h"
#include "core/text.h"
#include "core/value.h"
#include "mahjong/mahjong_calls.h"

namespace vk {
namespace {

// The values are bits, so an entry's direction is tested with a mask: kBoth is 1 | 2 and passes
// both the kRead test in CopyTableIn and the kWrite test in CopyTableBack. Read and write are seen
// from the table's side.
enum Direction : uint8_t { kRead = 1, kWrite = 2, kBoth = 3 };

// The first four fields are fixed by g_entries. The rest are working state that changes as the
// program runs, which is why g_entries is not const.
struct ExchangeEntry {
  const char* name;
  size_t offset;  // of the field in MahjongTable
  // Zero also selects the integer path in both copy functions, so an array field needs a count of
  // at least 1.
  int count;      // elements; 0 for an integer
  Direction dir;
  // Stays 0 until PrepareHashes fills it in, which has to happen before Lookup.
  uint32_t hash;
  // Lookup passes its address to FindVariable, so it lasts from one copy to the next.
  uint16_t hint;
  bool noticed;  // the missing-variable notice was shown
  bool size_reported;
};

#define VK_INT(name, field, dir) \
  { name, offsetof(MahjongTable, field), 0, dir, 0, 0, false, false }
// Dividing the size of the whole field by sizeof(int) flattens a field of several dimensions: an
// int[3][14] would count as 42 elements. The field must be made of int, because FieldOf casts its
// address to int*.
#define VK_ARRAY(name, field, dir) \
  { name, offsetof(MahjongTable, field), int(sizeof(MahjongTable::field) / sizeof(int)), dir, 0, 0, false, false }

// The settings entries are kRead, so CopyTableBack leaves the scripts' values alone. The yaku
// entries are kWrite, so CopyTableIn leaves those fields as they are.
ExchangeEntry g_entries[] = {
    VK_INT("@M_my_score@GLOBAL", my_score, kBoth),
    VK_ARRAY("@M_my_pre_te#@GLOBAL", my_pre_te, kBoth),
    VK_ARRAY("@M_my_naki_flag#@GLOBAL", my_naki_flag, kBoth),
    VK_ARRAY("@M_my_naki_flag2#@GLOBAL", my_naki_flag2, kBoth),
    VK_ARRAY("@M_my_sute#@GLOBAL", my_sute, kBoth),
    VK_INT("@M_my_is_reach@GLOBAL", my_is_reach, kBoth),
    VK_INT("@M_my_reach_cyokugo@GLOBAL", my_reach_cyokugo, kBoth),
    VK_INT("@M_my_kaze@GLOBAL", my_kaze, kBoth),
    VK_INT("@M_my_luck@GLOBAL", my_luck, kBoth),
    VK_INT("@M_my_unluck@GLOBAL", my_unluck, kBoth),
    VK_INT("@M_tatioya@GLOBAL", tatioya, kBoth),
    VK_INT("@M_ba_kaze@GLOBAL", ba_kaze, kBoth),
    VK_INT("@M_ba_mawari@GLOBAL", ba_mawari, kBoth),
    VK_INT("@M_kan_kazu@GLOBAL", kan_kazu, kBoth),
    VK_INT("@M_ba_100ten@GLOBAL", ba_100ten, kBoth),
    VK_INT("@M_ba_1000ten@GLOBAL", ba_1000ten, kBoth),
    VK_ARRAY("@M_dora#@GLOBAL", dora, kBoth),
    VK_ARRAY("@M_dora_ura#@GLOBAL", dora_ura, kBoth),
    VK_INT("@M_maj_mode@GLOBAL", maj_mode, kBoth),
    VK_INT("@M_pi_tumo_nokori@GLOBAL", pi_tumo_nokori, kBoth),
    VK_ARRAY("@M_reach_sel_stat#@GLOBAL", reach_sel_stat, kBoth),
    VK_ARRAY("@M_com_end#@GLOBAL", com_end, kBoth),
    VK_ARRAY("@M_com_endnaki#@GLOBAL", com_endnaki, kBoth),
    VK_ARRAY("@M_com_end2#@GLOBAL", com_end2, kBoth),
    VK_ARRAY("@M_com_endnaki2#@GLOBAL", com_endnaki2, kBoth),
    VK_ARRAY("@M_com_pre_te#@GLOBAL", com_pre_te, kBoth),
    VK_ARRAY("@M_com_naki_flag#@GLOBAL", com_naki_flag, kBoth),
    VK_ARRAY("@M_com_naki_flag2#@GLOBAL", com_naki_flag2, kBoth),
    VK_ARRAY("@M_com_sute#@GLOBAL", com_sute, kBoth),
    VK_ARRAY("@M_com_do_reach#@GLOBAL", com_do_reach, kBoth),
    VK_ARRAY("@M_com_do_naki#@GLOBAL", com_do_naki, kBoth),
    VK_ARRAY("@M_com_te_susunda#@GLOBAL", com_te_susunda, kBoth),
    VK_ARRAY("@M_com_is_tenpai#@GLOBAL", com_is_tenpai, kBoth),
    VK_INT("@M_com_yuusen@GLOBAL", com_yuusen, kBoth),
    VK_ARRAY("@M_com_score#@GLOBAL", com_score, kBoth),
    VK_ARRAY("@M_com_kaze#@GLOBAL", com_kaze, kBoth),
    VK_ARRAY("@M_com_is_reach#@GLOBAL", com_is_reach, kBoth),
    VK_ARRAY("@M_com_reach_cyokugo#@GLOBAL", com_reach_cyokugo, kBoth),
    VK_ARRAY("@com_id#@GLOBAL", com_id, kBoth),
    VK_ARRAY("@com_lvl#@GLOBAL", com_lvl, kBoth),
    VK_ARRAY("@com_tuyosa#@GLOBAL", com_tuyosa, kBoth),
    VK_ARRAY("@com_luck#@GLOBAL", com_luck, kBoth),
    VK_ARRAY("@com_unluck#@GLOBAL", com_unluck, kBoth),
    VK_ARRAY("@ply_luck_seed#@GLOBAL", ply_luck_seed, kBoth),
    VK_ARRAY("@ply_unluck_seed#@GLOBAL", ply_unluck_seed, kBoth),
    VK_INT("@O_is_tumo_not_wait@GLOBAL", is_tumo_not_wait, kBoth),
    VK_INT("@O_is_quit@GLOBAL", is_quit, kBoth),
    VK_INT("@O_winner@GLOBAL", winner, kBoth),
    VK_INT("@O_is_kandora_akero@GLOBAL", is_kandora_akero, kBoth),
    VK_INT("@O_is_tenho@GLOBAL", is_tenho, kBoth),
    VK_INT("@O_is_haitei@GLOBAL", is_haitei, kBoth),
    VK_INT("@O_is_tumo@GLOBAL", is_tumo, kBoth),
    VK_INT("@O_is_kan_cyokugo@GLOBAL", is_kan_cyokugo, kBoth),
    VK_INT("@M_last_sute@GLOBAL", last_sute, kBoth),
    VK_INT("@M_last_sute_pl@GLOBAL", last_sute_pl, kBoth),
    VK_INT("#kuitan@CONFIG", kuitan, kRead),
    VK_INT("#tumopin@CONFIG", tumopin, kRead),
    VK_INT("#uradora@CONFIG", uradora, kRead),
    VK_INT("#kandora@CONFIG", kandora, kRead),
    VK_INT("#akau@CONFIG", akau, kRead),
    VK_INT("#dobon@CONFIG", dobon, kRead),
    VK_INT("#tonnan@CONFIG", tonnan, kRead),
    VK_INT("#syairi@CONFIG", syairi, kRead),
    VK_INT("#oyanagare@CONFIG", oyanagare, kRead),
    VK_INT("@ConEn@GLOBAL", con_en, kRead),
    VK_INT("@InSuv@GLOBAL", in_suv, kRead),
    VK_ARRAY("@M_yaku_no#@GLOBAL", yaku_no, kWrite),
    VK_ARRAY("@M_yaku_han#@GLOBAL", yaku_han, kWrite),
    VK_INT("@M_yaku_fu_total@GLOBAL", yaku_fu_total, kWrite),
    VK_INT("@M_yaku_han_total@GLOBAL", yaku_han_total, kWrite),
    VK_INT("@M_yaku_man_total@GLOBAL", yaku_man_total, kWrite),
    VK_INT("@M_yaku_score@GLOBAL", yaku_score, kWrite),
    VK_INT("@M_yaku_score_oya@GLOBAL", yaku_score_oya, kWrite),
    VK_INT("@M_yaku_score_ko@GLOBAL", yaku_score_ko, kWrite),
    VK_INT("@M_yaku_is_tumo@GLOBAL", yaku_is_tumo, kWrite),
    VK_INT("@M_yaku_is_reach@GLOBAL", yaku_is_reach, kWrite),
    VK_INT("@M_yaku_my_kaze@GLOBAL", yaku_my_kaze, kWrite),
};
#undef VK_INT
#undef VK_ARRAY

// The names are constant, so one pass serves every later copy; ResetExchangeNotices leaves the
// hashes in place.
void PrepareHashes() {
  static bool done = false;
  if (done) return;
  for (ExchangeEntry& e : g_entries) e.hash = NameHash(e.name);
  done = true;
}

// The variable of an entry, or null (with the notice the first time).
ScriptValue* Lookup(ExchangeEntry& e) {
  ScriptValue key{};
  key.hash = e.hash;
  // Only the first character decides the scope: "#kuitan@CONFIG" is eternal, while
  // "@M_dora#@GLOBAL" is global in spite of its later '#'.
  key.scope = e.name[0] == '#' ? kScopeEternal : kScopeGlobal;
  ScriptValue* v = FindVariable(key, &e.hint);
  if (!v && !e.noticed) {
    e.noticed = true;
    // Static, so the conversion runs only once, when the first missing variable is met.
    static const std::string format = Utf8ToCp932("item[%s]が発見できませんでした");
    ErrorNotice(format.c_str(), e.name);
  }
  // On null both callers skip the entry, leaving the table field or the script side unchanged.
  return v;
}

// The elements both the script array and the module's table have room for.
int CommonCount(ExchangeEntry& e, const ArrayObject* a) {
  if (!a) return 0;
  // The cast widens dim1 before the multiplication, so the product is formed as long long.
  long long n = (long long)a->dim1 * a->dim2;
  // Limits the product of the dimensions to the elements held, and turns a negative product into
  // 0. std::clamp requires a->count to be no less than 0.
  n = std::clamp<long long>(n, 0, a->count);
  // Only a script array that is too short is reported, once per entry. With 14 expected, a 2 by 5
  // array holding 10 elements is reported and 10 are copied; one with 20 gives 14 silently.
  if (n < e.count && !e.size_reported) {
    e.size_reported = true;
    ScriptError("mahjong : %s has %lld elements, %d expected", e.name, n, e.count);
  }
  return int(std::min<long long>(n, e.count));
}

// The offset is in bytes, so it is added to a char pointer before the cast to int*.
int* FieldOf(MahjongTable& t, const ExchangeEntry& e) {
  return reinterpret_cast<int*>(reinterpret_cast<char*>(&t) + e.offset);
}

}  // namespace

// Fields whose variable is missing or of another type keep their earlier value, so the caller's
// table should already hold usable contents.
void CopyTableIn(MahjongTable& t) {
  PrepareHashes();
  for (ExchangeEntry& e : g_entries) {
    if (!(e.dir & kRead)) continue;
    ScriptValue* v = Lookup(e);
    if (!v) continue;
    int* field = FieldOf(t, e);
    if (e.count == 0) {
      if (v->type == kTypeInt) *field = v->i;
    } else if (v->type == kTypeIntArray) {
      int n = CommonCount(e, v->a);
      // Fields from n onwards are not touched, so a short script array updates only the front of
      // the table's array.
      for (int i = 0; i < n; ++i) field[i] = v->a->elements[i].i;
    }
  }
}

void CopyTableBack(const MahjongTable& t) {
  PrepareHashes();
  // FieldOf takes a non-const table; the cast only serves that call, and the result is held as
  // const int*, so the table is not modified.
  MahjongTable& m = const_cast<MahjongTable&>(t);
  for (ExchangeEntry& e : g_entries) {
    if (!(e.dir & kWrite)) continue;
    ScriptValue* v = Lookup(e);
    if (!v) continue;
    const int* field = FieldOf(m, e);
    if (e.count == 0) {
      // The type is checked, not set: a variable that holds something other than an integer is
      // left as it is.
      if (v->type == kTypeInt) v->i = *field;
    } else if (v->type == kTypeIntArray) {
      int n = CommonCount(e, v->a);
      // Writes into the script's existing array, which is never resized; n keeps the loop within
      // both sides.
      for (int i = 0; i < n; ++i) v->a->elements[i].i = field[i];
    }
  }
}

// Rearms both messages, so a variable still missing at the next copy is reported again, and
// returns the lookup hints to their initial 0.
void ResetExchangeNotices() {
  for (ExchangeEntry& e : g_entries) {
    e.noticed = false;
    e.size_reported = false;
    e.hint = 0;
  }
}

}  // namespace vk
