// Fuzz target: a sound system file (eternal values of every kind, shared arrays, seen names) and a sound read-mark
// file, with fields edited (counts, pool size, records, pool words, record lengths and line counts, the length).
// Whatever is accepted is written back as it was read: reading what was written gives the same again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/machine.h"
#include "core/report.h"
#include "core/text.h"
#include "core/value.h"
#include "savedata/savedata.h"

namespace {

std::vector<uint8_t> g_system, g_marks;

void Add(uint32_t hash, int type, vk::ScriptValue v) {
  v.hash = hash;
  v.type = uint16_t(type);
  v.scope = vk::kScopeEternal;
  *vk::TableAppend(vk::EternalTable()) = v;
}

void Setup() {
  vk::SetSandboxMode(true);
  vk::SetRunMode(vk::RunMode::Release);
  vk::TableInit(vk::EternalTable());
  vk::TableInit(vk::GlobalTable());
  vk::ScriptValue v{};
  v.i = -7;
  Add(vk::NameHash("#count@GLOBAL"), vk::kTypeInt, v);
  v.f = 0.25f;
  Add(vk::NameHash("#ratio@GLOBAL"), vk::kTypeFloat, v);
  v.s = vk::NewString("an eternal text");
  Add(vk::NameHash("#text@GLOBAL"), vk::kTypeString, v);
  vk::ScriptValue a{};
  a.a = vk::NewArray(0, 2, 3, 4);
  for (int k = 0; k < a.a->count; ++k) a.a->elements[k].i = k * 3;
  Add(vk::NameHash("#numbers#@GLOBAL"), vk::kTypeIntArray, a);
  vk::RetainArray(a.a);
  Add(vk::NameHash("#same#@GLOBAL"), vk::kTypeIntArray, a);  // one array under two names
  vk::ScriptValue s{};
  s.a = vk::NewArray(2, 1, 1, 3);
  vk::ReleaseString(s.a->elements[1].s);
  s.a->elements[1].s = vk::NewString("second");
  Add(vk::NameHash("#names#@GLOBAL"), vk::kTypeStringArray, s);
  vk::ScriptValue fl{};
  fl.a = vk::NewArray(1, 1, 1, 2);
  fl.a->elements[0].f = 1.5f;
  Add(vk::NameHash("#floats#@GLOBAL"), vk::kTypeFloatArray, fl);
  vk::SeenNameAdd("BG01.png");
  vk::SeenNameAdd("voice\\a001.ogg");
  g_system = vk::BuildSystemFile();
  vk::TableClear(vk::EternalTable());

  for (auto [name, lines] : {std::pair{"START.VKO", 40}, {"SCENE01.VKO", 3}, {"SUB\\SCENE02.VKO", 200}}) {
    vk::ReadMarkRecord* r = vk::ReadMarkRecordFor(name, lines);
    for (int line = 0; line < lines; line += 3) vk::ReadMarkTestAndSet(r, line);
  }
  g_marks = vk::BuildReadMarks();
  vk::FreeReadMarks();
}

void Edit(std::vector<uint8_t>& img, bool system, uint8_t kind, uint16_t index, uint32_t value) {
  size_t at;
  if ((kind & 7) == 6) {  // the length: cut or grown
    size_t n = value % 300;
    if (value & 0x1000) img.resize(img.size() > n ? img.size() - n : 0);
    else img.resize(img.size() + n, uint8_t(index));
    return;
  }
  if (system) {
    const uint32_t records = img.size() >= 24 ? vk::GetU32(&img[16]) : 0;
    const size_t pool_at = vk::kSystemHeaderSize + size_t(std::min<uint32_t>(records, 1u << 20)) * vk::kRecordSize;
    switch (kind & 7) {
      case 0: at = 16 + (index & 1) * 4; break;  // record count, pool size
      case 1: at = 24 + (index % vk::kSeenNameCount) * 4; break;
      case 2: at = vk::kSystemHeaderSize + size_t(index) * 4; break;  // record words
      case 3: at = pool_at + size_t(index) * 4 % 512; break;
      case 4:  // the pool size that makes the length agree again
        if (img.size() >= pool_at && img.size() >= 24) vk::PutU32(&img[20], uint32_t(img.size() - pool_at));
        return;
      default: at = size_t(index) * 13 % (img.size() + 1); break;
    }
  } else {
    // Records of 148 bytes of head and their bits; the fields of the n-th head as the file lies.
    size_t head = 0;
    for (int n = index % 4; n > 0 && head + vk::kReadMarkHeadSize <= img.size(); --n)
      head += vk::kReadMarkHeadSize + vk::GetU32(&img[head + 128]);
    switch (kind & 7) {
      case 0: at = head + 128; break;  // length
      case 1: at = head + 132; break;  // line count
      case 2: at = head + 124; break;  // the end of the name
      case 3: at = head + vk::kReadMarkHeadSize + (index >> 2) % 64; break;
      case 4:  // the length that fits the line count
        if (head + vk::kReadMarkHeadSize <= img.size())
          vk::PutU32(&img[head + 128], uint32_t((int64_t(vk::GetI32(&img[head + 132])) + 7) / 8 + 16));
        return;
      default: at = size_t(index) * 13 % (img.size() + 1); break;
    }
  }
  if (at + 4 > img.size()) return;
  uint32_t v = vk::GetU32(&img[at]);
  switch ((kind >> 3) & 3) {
    case 0: v = value; break;
    case 1: v += uint32_t(int32_t(int8_t(value))); break;
    case 2: {
      const uint32_t telling[] = {0, 1, 2, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, uint32_t(img.size()), 16, 17, 148};
      v = telling[value % (sizeof telling / sizeof telling[0])];
      break;
    }
    default: v ^= 1u << (value & 31); break;
  }
  vk::PutU32(&img[at], v);
}

// The records of a file as the writer lays them out, in name order (the reader puts each record it reads first).
using Mark = std::tuple<std::string, int32_t, std::vector<uint8_t>>;
std::vector<Mark> Records(const std::vector<uint8_t>& built) {
  std::vector<Mark> out;
  for (size_t pos = 0; pos + vk::kReadMarkHeadSize <= built.size();) {
    const uint32_t length = vk::GetU32(&built[pos + 128]);
    const size_t from = pos + vk::kReadMarkHeadSize;
    if (length > built.size() - from) __builtin_trap();  // the writer cut a record
    out.emplace_back(vk::GetTextField(&built[pos], 128), vk::GetI32(&built[pos + 132]),
                     std::vector<uint8_t>(built.begin() + std::ptrdiff_t(from),
                                          built.begin() + std::ptrdiff_t(from + length)));
    pos = from + length;
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1) return 0;
  const bool system = data[0] & 1;
  std::vector<uint8_t> img = system ? g_system : g_marks;
  size_t edits = 0;
  for (size_t p = 1; p + 7 <= size && edits < 24; p += 7, ++edits)
    Edit(img, system, data[p], uint16_t(data[p + 1] | data[p + 2] << 8), vk::GetU32(data + p + 3));

  if (system) {
    vk::TableClear(vk::EternalTable());
    const bool read = vk::ParseSystemFile(img);
    if (edits == 0 && !read) __builtin_trap();
    if (read) {
      const std::vector<uint8_t> once = vk::BuildSystemFile();
      vk::TableClear(vk::EternalTable());
      vk::ClearSystemData();
      if (!vk::ParseSystemFile(once) || vk::BuildSystemFile() != once) __builtin_trap();
      if (edits == 0 && once != g_system) __builtin_trap();
    }
    vk::TableClear(vk::EternalTable());
    vk::ClearSystemData();
  } else {
    vk::FreeReadMarks();
    const bool whole = vk::ParseReadMarks(img);
    if (edits == 0 && !whole) __builtin_trap();
    const std::vector<uint8_t> once = vk::BuildReadMarks();
    // Every record kept is written back, and reads back the same.
    vk::FreeReadMarks();
    if (!vk::ParseReadMarks(once) || Records(vk::BuildReadMarks()) != Records(once)) __builtin_trap();
    if (edits == 0 && Records(once) != Records(g_marks)) __builtin_trap();
    vk::FreeReadMarks();
  }
  return 0;
}
