// Script values: the 16-byte value slot, reference-counted strings and arrays, and the variable tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vk {

// Value type codes.
enum ValueType : uint16_t {
  kTypeInt = 0,
  kTypeFloat = 1,
  kTypeString = 2,
  kTypeIntArray = 3,
  kTypeFloatArray = 4,
  kTypeStringArray = 5,
};
// Scope codes (the first character of a variable's source name).
enum ValueScope : uint16_t {
  kScopeEternal = 0,  // #
  kScopeGlobal = 1,   // @
  kScopeThread = 2,   // %
  kScopeLocal = 3,    // _ (and every stack temporary)
};

// A reference-counted string: refs, work, length (bytes including the NUL), text.
struct StringObject {
  int32_t refs;
  uint32_t work;  // free for the save writer (pool offset while serialising)
  int32_t length;
  char text[];  // `length` bytes (a flexible array: the block is allocated to fit)
};

// Largest element counts of one array: 128 MB of elements, and a quarter of that for a string array, whose
// elements each hold a string of their own as well. Larger requests are refused with a report and give a
// one-element array.
constexpr int64_t kMaxArrayElements = int64_t(1) << 24;
constexpr int64_t kMaxStringArrayElements = int64_t(1) << 22;

// An array element: integer, float bits or a string (string arrays).
union ArrayElement {
  int32_t i;
  uint32_t bits;
  float f;
  StringObject* s;
};

// A reference-counted array of up to three extents; element (z, y, x) is at
// (z * dim1 + y) * dim2 + x. `count` caches dim0 * dim1 * dim2.
struct ArrayObject {
  int32_t refs;
  uint32_t work;
  int32_t dim0, dim1, dim2;
  int32_t count;
  ArrayElement elements[];  // `count` elements
};

// One value slot. On a 64-bit build the data word is widened to hold a
// pointer; save files keep the four 32-bit words of the original layout.
struct ScriptValue {
  // The interpreter writes the first three fields as one word (`header`) and
  // the data as one word (`raw`), so that a slot written and then copied is
  // read back from whole stores.
  union {
    struct {
      uint32_t hash;
      uint16_t type;
      uint16_t scope;
    };
    uint64_t header;
  };
  union {
    int32_t i;
    uint32_t bits;
    float f;
    StringObject* s;
    ArrayObject* a;
    void* p;
    uint64_t raw;
  };
};
constexpr uint64_t SlotHeader(int type, int scope, uint32_t hash = 0) {
  return uint64_t(hash) | (uint64_t(uint16_t(type)) << 32) | (uint64_t(uint16_t(scope)) << 48);
}
static_assert(sizeof(void*) != 8 || sizeof(ScriptValue) == 16, "a value slot is 16 bytes");
static_assert(offsetof(StringObject, text) == 12, "string header is 12 bytes");
static_assert(offsetof(ArrayObject, elements) == 24, "array header is 24 bytes");

// Heap blocks of the script machine. Running out of memory shows the engine's
// box ("malloc" or "realloc") and ends the process; these never return null.
void* VmAlloc(size_t size);
void* VmRealloc(void* block, size_t size);

// Strings. No script string is longer than kMaxStringLength bytes: the engine was a 32-bit program, whose
// heap gave out well before a block of that size, so a longer result is memory running out (the box with
// the caption "malloc", and the process ends). A runaway script (a string added to itself in a loop) is
// stopped there instead of taking all the machine's memory.
constexpr int32_t kMaxStringLength = int32_t(1) << 28;
StringObject* NewString(std::string_view bytes);  // one reference; NUL appended
StringObject* NewStringConcat(std::string_view a, std::string_view b);
// For tests and fuzz targets: called instead of the box and the end when a string would pass the limit
// (caption, the length asked for). When it returns, the string made is empty.
void SetStringLimitHandler(void (*handler)(const char* caption, size_t length));
inline std::string_view StringView(const StringObject* s) {
  return s ? std::string_view(s->text, size_t(s->length > 0 ? s->length - 1 : 0)) : std::string_view();
}
// Appends to a string only its holder refers to (refs 1), growing the block
// when needed; gives the string (perhaps moved) or null when the result would
// pass the length limit (then nothing changed). The text, length and NUL end
// are those NewStringConcat would give.
StringObject* AppendToString(StringObject* s, std::string_view b);
inline void RetainString(StringObject* s) { ++s->refs; }
void ReleaseString(StringObject* s);

// Arrays: a new array of the given element type (0 int, 1 float, 2 string).
// Extents below 1 count as 1. One reference.
ArrayObject* NewArray(int element_type, int dim0, int dim1, int dim2);
ArrayObject* CopyArray(const ArrayObject* a, int element_type);
inline void RetainArray(ArrayObject* a) { ++a->refs; }
void ReleaseArray(ArrayObject* a, int array_type);

inline bool IsObjectType(int type) { return type >= kTypeString && type <= kTypeStringArray; }
// Adds / drops the reference a slot holds (types 2 to 5).
inline void RetainSlot(const ScriptValue& v) {
  if (v.type == kTypeString) ++v.s->refs;
  else if (v.type >= kTypeIntArray && v.type <= kTypeStringArray) ++v.a->refs;
}
void DestroySlot(ScriptValue& v);

// A fresh default value: 0, 0.0, a new empty string, a new 1x1x1 array.
// Unknown type codes give the integer 0 and set *type to 0.
void DefaultValue(ScriptValue& v, int type);

// The argument text of the message-box calls and debug_print for one slot.
void AppendArgumentText(std::string& out, const ScriptValue& v);

// A variable table: slots in order of creation, growing by 256.
struct VariableTable {
  ScriptValue* slots = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};
void TableInit(VariableTable& t);
ScriptValue* TableAppend(VariableTable& t);  // an uninitialised slot at the end
void TableClear(VariableTable& t);           // destroys every value, count 0
void TableFree(VariableTable& t);

VariableTable& EternalTable();
VariableTable& GlobalTable();

}  // namespace vk
