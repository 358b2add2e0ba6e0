// Values in files: 16-byte records with one shared pool of strings and arrays, written once per object and shared again
// on reading.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "savedata/savedata.h"

namespace vk {
namespace {
constexpr uint32_t kMissing = 0xFFFFFFFFu;

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  out.insert(out.end(), b, b + 4);
}

class PoolWriter {
 public:
  explicit PoolWriter(std::vector<uint8_t>& pool) : pool_(pool) {}
  // The pool offset of an object, appending it on first sight.
  uint32_t Object(const ScriptValue& v) {
    if (v.type == kTypeString) return String(v.s);
    return Array(v.a, v.type);
  }

 private:
  uint32_t String(const StringObject* s) {
    auto it = offsets_.find(s);
    if (it != offsets_.end()) return it->second;
    uint32_t off = uint32_t(pool_.size());
    offsets_[s] = off;
    int32_t length = s->length > 0 ? s->length : 1;
    Append32(pool_, uint32_t(s->refs));
    Append32(pool_, off);
    Append32(pool_, uint32_t(length));
    size_t at = pool_.size();
    pool_.resize(at + size_t(length), 0);
    if (s->length > 1) std::memcpy(&pool_[at], s->text, size_t(length - 1));
    return off;
  }
  uint32_t Array(const ArrayObject* a, int type) {
    auto it = offsets_.find(a);
    if (it != offsets_.end()) return it->second;
    uint32_t off = uint32_t(pool_.size());
    offsets_[a] = off;
    int32_t n = a->count > 0 ? a->count : 0;
    Append32(pool_, uint32_t(a->refs));
    Append32(pool_, off);
    Append32(pool_, uint32_t(a->dim0));
    Append32(pool_, uint32_t(a->dim1));
    Append32(pool_, uint32_t(a->dim2));
    if (type != kTypeStringArray) {
      for (int32_t k = 0; k < n; ++k) Append32(pool_, a->elements[k].bits);
      Append32(pool_, 0);
      return off;
    }
    Append32(pool_, 0);
    size_t table = pool_.size();
    pool_.resize(table + 4 * size_t(n), 0);
    // The element strings follow their array, each once.
    for (int32_t k = 0; k < n; ++k) {
      uint32_t e = a->elements[k].s ? String(a->elements[k].s) : kMissing;
      PutU32(&pool_[table + 4 * size_t(k)], e);
    }
    return off;
  }
  std::vector<uint8_t>& pool_;
  std::unordered_map<const void*, uint32_t> offsets_;
};

int ElementKind(int array_type) { return array_type - kTypeIntArray; }  // 0 int, 1 float, 2 string
}  // namespace

SerialisedValues SerialiseValues(const std::vector<ValueSpan>& spans) {
  SerialisedValues out;
  PoolWriter writer(out.pool);
  for (const ValueSpan& span : spans) {
    for (size_t k = 0; k < span.count; ++k) {
      const ScriptValue& v = span.values[k];
      uint8_t r[kRecordSize];
      PutU32(r, v.hash);
      PutU32(r + 4, v.type);
      if (IsObjectType(v.type)) {
        PutU32(r + 8, writer.Object(v));
        // The in-memory pointer has no meaning in a file; it is not written.
        PutU32(r + 12, 0);
      } else {
        PutU32(r + 8, v.scope);
        PutU32(r + 12, v.bits);
      }
      out.records.insert(out.records.end(), r, r + kRecordSize);
    }
  }
  return out;
}

// ---- Reading ----

PoolReader::~PoolReader() {
  for (auto& [key, entry] : built_) {
    if (entry.second == kTypeString)
      ReleaseString(static_cast<StringObject*>(entry.first));
    else
      ReleaseArray(static_cast<ArrayObject*>(entry.first), entry.second);
  }
}

// Every object of a well-formed file occupies its own bytes of the pool, so the objects
// built can never add up to more than the pool; overlapping objects in a damaged
// file would otherwise multiply one pool into any amount of memory.
bool PoolReader::Charge(uint64_t bytes) {
  charged_ += bytes;
  return charged_ <= size_;
}

StringObject* PoolReader::String(uint32_t offset) {
  uint64_t key = (uint64_t(offset) << 3) | kTypeString;
  auto it = built_.find(key);
  if (it != built_.end()) return static_cast<StringObject*>(it->second.first);
  if (uint64_t(offset) + 12 > size_) return nullptr;
  int32_t length = GetI32(pool_ + offset + 8);
  if (length < 1 || uint64_t(offset) + 12 + uint64_t(length) > size_) return nullptr;
  if (!Charge(12 + uint64_t(length))) return nullptr;
  // The text is the bytes before the stored terminator, whatever they hold.
  StringObject* s = NewString(std::string_view(reinterpret_cast<const char*>(pool_ + offset + 12), size_t(length - 1)));
  built_[key] = {s, kTypeString};
  return s;
}

ArrayObject* PoolReader::Array(uint32_t offset, int type) {
  uint64_t key = (uint64_t(offset) << 3) | uint64_t(type);
  auto it = built_.find(key);
  if (it != built_.end()) return static_cast<ArrayObject*>(it->second.first);
  if (uint64_t(offset) + 24 > size_) return nullptr;
  const uint8_t* p = pool_ + offset;
  int32_t d0 = GetI32(p + 8), d1 = GetI32(p + 12), d2 = GetI32(p + 16);
  if (d0 < 0 || d1 < 0 || d2 < 0) return nullptr;
  uint64_t n = uint64_t(d0) * uint64_t(d1) * uint64_t(d2);
  if (d0 && d1 && d2 && (n / uint64_t(d0) / uint64_t(d1) != uint64_t(d2))) return nullptr;
  uint64_t bytes = 24 + 4 * n;
  if (n > size_ || uint64_t(offset) + bytes > size_) return nullptr;
  if (!Charge(bytes)) return nullptr;
  auto* a = static_cast<ArrayObject*>(VmAlloc(24 + sizeof(ArrayElement) * size_t(n ? n : 1)));
  a->refs = 1;
  a->work = 0;
  a->dim0 = d0;
  a->dim1 = d1;
  a->dim2 = d2;
  a->count = int32_t(n);
  a->elements[0].s = nullptr;
  if (type != kTypeStringArray) {
    for (uint64_t k = 0; k < n; ++k) {
      a->elements[k].s = nullptr;
      a->elements[k].bits = GetU32(p + 20 + 4 * k);
    }
    built_[key] = {a, type};
    return a;
  }
  for (uint64_t k = 0; k < n; ++k) a->elements[k].s = nullptr;
  // Registered before its elements are read, so that a failure below frees it
  // with the elements built so far.
  built_[key] = {a, type};
  for (uint64_t k = 0; k < n; ++k) {
    uint32_t e = GetU32(p + 24 + 4 * k);
    StringObject* s;
    if (e == kMissing) {
      s = NewString({});
    } else {
      s = String(e);
      if (!s) {
        // The elements not yet filled must be valid for the release.
        for (uint64_t j = k; j < n; ++j) a->elements[j].s = NewString({});
        return nullptr;
      }
      RetainString(s);
    }
    a->elements[k].s = s;
  }
  return a;
}

bool PoolReader::Rebuild(const uint8_t* records, size_t count, int scope, ScriptValue* out) {
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* r = records + kRecordSize * k;
    ScriptValue& v = out[k];
    v.hash = GetU32(r);
    uint32_t type = GetU32(r + 4);
    v.scope = uint16_t(scope);
    v.raw = 0;
    bool ok = true;
    if (type == kTypeInt || type == kTypeFloat) {
      v.type = uint16_t(type);
      v.bits = GetU32(r + 12);
    } else if (type == kTypeString) {
      StringObject* s = String(GetU32(r + 8));
      if (s) {
        RetainString(s);
        v.type = kTypeString;
        v.s = s;
      } else {
        ok = false;
      }
    } else if (type >= kTypeIntArray && type <= kTypeStringArray) {
      ArrayObject* a = Array(GetU32(r + 8), int(type));
      if (a) {
        RetainArray(a);
        v.type = uint16_t(type);
        v.a = a;
      } else {
        ok = false;
      }
    } else {
      ok = false;
    }
    if (!ok) {
      for (size_t j = 0; j < k; ++j) DestroySlot(out[j]);
      return false;
    }
  }
  return true;
}

// ---- Snapshot copies ----

void CopyValuesForSnapshot(const std::vector<ValueSpan>& spans, std::vector<std::vector<ScriptValue>*> outs) {
  std::unordered_map<const ArrayObject*, ArrayObject*> copies;
  for (size_t s = 0; s < spans.size() && s < outs.size(); ++s) {
    std::vector<ScriptValue>& out = *outs[s];
    out.clear();
    out.reserve(spans[s].count + 256);
    for (size_t k = 0; k < spans[s].count; ++k) {
      ScriptValue v = spans[s].values[k];
      if (v.type == kTypeString) {
        RetainString(v.s);
      } else if (v.type >= kTypeIntArray && v.type <= kTypeStringArray) {
        auto it = copies.find(v.a);
        if (it != copies.end()) {
          RetainArray(it->second);
          v.a = it->second;
        } else {
          ArrayObject* c = CopyArray(v.a, ElementKind(v.type));
          copies[v.a] = c;
          v.a = c;
        }
      } else if (v.type != kTypeInt && v.type != kTypeFloat) {
        v.type = kTypeInt;  // a slot of no known type is kept as the integer 0
        v.raw = 0;
      }
      out.push_back(v);
    }
  }
}

void ReleaseValues(std::vector<ScriptValue>& values) {
  for (ScriptValue& v : values) DestroySlot(v);
  values.clear();
}

}  // namespace vk
