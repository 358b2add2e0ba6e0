// Script values: allocation with the out-of-memory box, strings, arrays, slots and variable tables.
#include "core/value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

#include "core/machine.h"
#include "core/report.h"
#include "core/text.h"

namespace vk {
namespace {
VariableTable g_eternal;
VariableTable g_global;

void (*g_string_limit_handler)(const char* caption, size_t length) = nullptr;

// The box names the allocation that failed in its caption.
[[noreturn]] void OutOfMemory(const char* caption) {
  CaptionedErrorNotice(caption, Utf8ToCp932("メモリ容量が不足しています。処理を中断します。"));
  std::exit(-1);
}
constexpr size_t kSpare = 32;

// A string past the limit is memory running out: the engine's box, and the end of the process. Only a
// handler of the tests or the fuzz targets may return; the caller then makes an empty string instead.
void StringPastLimit(const char* caption, size_t length) {
  if (g_string_limit_handler) {
    g_string_limit_handler(caption, length);
    return;
  }
  CaptionedErrorNotice(caption, Utf8ToCp932("メモリ容量が不足しています。処理を中断します。"));
  std::fprintf(stderr, "%s: a script string of %zu bytes is past the limit of %zu bytes\n", caption, length,
               size_t(kMaxStringLength));
  std::exit(-1);
}
}  // namespace

void SetStringLimitHandler(void (*handler)(const char* caption, size_t length)) { g_string_limit_handler = handler; }

// Every block carries 32 spare bytes, as the engine always has. A size that leaves no room for
// them cannot be had (the sum would wrap to a small block).
void* VmAlloc(size_t size) {
  void* p = size <= SIZE_MAX - kSpare ? std::malloc(size + kSpare) : nullptr;
  if (!p) OutOfMemory("malloc");
  return p;
}

void* VmRealloc(void* block, size_t size) {
  void* p = size <= SIZE_MAX - kSpare ? std::realloc(block, size + kSpare) : nullptr;
  if (!p) OutOfMemory("realloc");
  return p;
}

StringObject* NewString(std::string_view bytes) { return NewStringConcat(bytes, {}); }

StringObject* NewStringConcat(std::string_view a, std::string_view b) {
  size_t n = a.size() + b.size();
  if (n > size_t(kMaxStringLength)) {
    StringPastLimit("malloc", n);
    a = b = {};
    n = 0;
  }
  auto* s = static_cast<StringObject*>(VmAlloc(12 + n + 1));
  s->refs = 1;
  s->work = 0;
  s->length = int32_t(n + 1);
  if (!a.empty()) std::memcpy(s->text, a.data(), a.size());
  if (!b.empty()) std::memcpy(s->text + a.size(), b.data(), b.size());
  s->text[n] = '\0';
  return s;
}

StringObject* AppendToString(StringObject* s, std::string_view b) {
  size_t have = StringView(s).size();
  size_t n = have + b.size();
  if (n > size_t(kMaxStringLength)) return nullptr;
  size_t need = 12 + n + 1 + 32;  // the block keeps its spare bytes
  if (malloc_usable_size(s) < need) {
    // Grown by half again, so that a string built piece by piece is not
    // copied on every append.
    size_t want = 12 + n + 1 + n / 2;
    if (want > 12 + size_t(kMaxStringLength) + 1) want = 12 + size_t(kMaxStringLength) + 1;
    s = static_cast<StringObject*>(VmRealloc(s, want));
  }
  if (!b.empty()) std::memcpy(s->text + have, b.data(), b.size());
  s->text[n] = '\0';
  s->length = int32_t(n + 1);
  return s;
}

void ReleaseString(StringObject* s) {
  if (s && --s->refs <= 0) std::free(s);
}

ArrayObject* NewArray(int element_type, int dim0, int dim1, int dim2) {
  if (dim0 < 1) dim0 = 1;
  if (dim1 < 1) dim1 = 1;
  if (dim2 < 1) dim2 = 1;
  int64_t count = int64_t(dim0) * dim1 * dim2;
  if (count > (element_type == 2 ? kMaxStringArrayElements : kMaxArrayElements)) {
    // A count this large cannot be meant; it would only exhaust memory (a damaged or hostile save can put
    // any number where a script takes its sizes from).
    VmError("配列数が大きすぎます。(%d×%d×%d)", dim0, dim1, dim2);
    dim0 = dim1 = dim2 = 1;
    count = 1;
  }
  auto* a = static_cast<ArrayObject*>(VmAlloc(24 + sizeof(ArrayElement) * size_t(count)));
  a->refs = 1;
  a->work = 0;
  a->dim0 = dim0;
  a->dim1 = dim1;
  a->dim2 = dim2;
  a->count = int32_t(count);
  if (element_type == 2) {
    for (int64_t k = 0; k < count; ++k) a->elements[k].s = NewString({});
  } else {
    std::memset(a->elements, 0, sizeof(ArrayElement) * size_t(count));
  }
  return a;
}

ArrayObject* CopyArray(const ArrayObject* src, int element_type) {
  auto* a = static_cast<ArrayObject*>(VmAlloc(24 + sizeof(ArrayElement) * size_t(src->count)));
  std::memcpy(a, src, 24 + sizeof(ArrayElement) * size_t(src->count));
  a->refs = 1;
  a->work = 0;
  if (element_type == 2)
    for (int k = 0; k < a->count; ++k) a->elements[k].s = NewString(StringView(src->elements[k].s));
  return a;
}

void ReleaseArray(ArrayObject* a, int array_type) {
  if (!a || --a->refs > 0) return;
  if (array_type == kTypeStringArray)
    for (int k = 0; k < a->count; ++k) ReleaseString(a->elements[k].s);
  std::free(a);
}

void DestroySlot(ScriptValue& v) {
  if (v.type == kTypeString) ReleaseString(v.s);
  else if (v.type >= kTypeIntArray && v.type <= kTypeStringArray) ReleaseArray(v.a, v.type);
  v.type = kTypeInt;
  v.p = nullptr;
}

void DefaultValue(ScriptValue& v, int type) {
  v.p = nullptr;
  switch (type) {
    case kTypeInt: v.i = 0; break;
    case kTypeFloat: v.f = 0.0f; break;
    case kTypeString: v.s = NewString({}); break;
    case kTypeIntArray: v.a = NewArray(0, 1, 1, 1); break;
    case kTypeFloatArray: v.a = NewArray(1, 1, 1, 1); break;
    case kTypeStringArray: v.a = NewArray(2, 1, 1, 1); break;
    default: type = kTypeInt; v.i = 0; break;
  }
  v.type = uint16_t(type);
}

void AppendArgumentText(std::string& out, const ScriptValue& v) {
  char buf[64];
  switch (v.type) {
    case kTypeInt: std::snprintf(buf, sizeof buf, "%d ", v.i); out += buf; break;
    case kTypeFloat: std::snprintf(buf, sizeof buf, "%f ", double(v.f)); out += buf; break;
    case kTypeString: out += StringView(v.s); out += ' '; break;
    case kTypeIntArray: out += "[INT_ARRAY] "; break;
    case kTypeFloatArray: out += "[FIXED_ARRAY] "; break;
    case kTypeStringArray: out += "[STRING_ARRAY] "; break;
    default: break;
  }
}

void TableInit(VariableTable& t) {
  if (t.slots) return;
  t.capacity = 256;
  t.count = 0;
  t.slots = static_cast<ScriptValue*>(VmAlloc(sizeof(ScriptValue) * 256));
}

ScriptValue* TableAppend(VariableTable& t) {
  if (!t.slots) TableInit(t);
  if (t.count >= t.capacity) {
    t.capacity += 256;
    t.slots = static_cast<ScriptValue*>(VmRealloc(t.slots, sizeof(ScriptValue) * size_t(t.capacity)));
  }
  return &t.slots[t.count++];
}

void TableClear(VariableTable& t) {
  for (int k = 0; k < t.count; ++k) DestroySlot(t.slots[k]);
  t.count = 0;
}

void TableFree(VariableTable& t) {
  TableClear(t);
  std::free(t.slots);
  t.slots = nullptr;
  t.capacity = 0;
}

VariableTable& EternalTable() { return g_eternal; }
VariableTable& GlobalTable() { return g_global; }

}  // namespace vk
