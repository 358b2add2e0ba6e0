// The system file: eternal variables and the set of seen names, read once per process and written after every save.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/report.h"
#include "core/text.h"
#include "savedata/savedata.h"

namespace vk {
namespace {
uint32_t g_seen[kSeenNameCount];
bool g_loaded = false;
// The system file is there but could not be read, or its refused bytes could not be kept aside: it is not
// written over in this process, so that what it holds comes back once it can be read again.
bool g_file_held = false;
constexpr size_t kMaxSystemFile = size_t(64) << 20;

void ReportSystemFile(const char* utf8) {
  std::string text = Utf8ToCp932(utf8);
  std::fprintf(stderr, "velkan: %s\n", utf8);
  DebugLog(text.c_str());
}
}  // namespace

bool SystemDataLoaded() { return g_loaded; }

void ClearSystemData() {
  std::memset(g_seen, 0, sizeof g_seen);
  g_loaded = false;
  g_file_held = false;
}

bool ParseSystemFile(const std::vector<uint8_t>& image) {
  VariableTable& table = EternalTable();
  if (image.size() < kSystemHeaderSize || std::memcmp(image.data(), kSystemSignature, 16) != 0) return false;
  // The seen-name set belongs to a file whose signature matched, whatever follows.
  for (int k = 0; k < kSeenNameCount; ++k) g_seen[k] = GetU32(&image[24 + 4 * size_t(k)]);
  uint32_t records = GetU32(&image[16]);
  uint32_t pool = GetU32(&image[20]);
  uint64_t need = uint64_t(kSystemHeaderSize) + uint64_t(records) * kRecordSize + pool;
  if (need != image.size()) return false;  // the writer puts exactly these parts in the file
  PoolReader reader(&image[kSystemHeaderSize + size_t(records) * kRecordSize], pool);
  auto* slots = static_cast<ScriptValue*>(VmAlloc(sizeof(ScriptValue) * (size_t(records) + 256)));
  if (!reader.Rebuild(&image[kSystemHeaderSize], records, kScopeEternal, slots)) {
    std::free(slots);
    return false;
  }
  TableFree(table);
  table.slots = slots;
  table.count = int32_t(records);
  table.capacity = int32_t(records + 256);
  return true;
}

void LoadSystemData() {
  if (g_loaded) return;
  g_loaded = true;
  std::memset(g_seen, 0, sizeof g_seen);
  TableInit(EternalTable());
  std::vector<uint8_t> image;
  std::string path = HostPath(DataPath(kSystemFileName)), why;
  ReadResult read = ReadFileBytes(path, &image, kMaxSystemFile, &why);
  if (read == ReadResult::Missing) return;  // none yet: normal
  if (read == ReadResult::Failed) {
    g_file_held = true;
    std::fprintf(stderr, "velkan: the system file is left as it is: %s\n", why.c_str());
    ReportSystemFile("エターナルフラグの読み込みに失敗しました");
    return;
  }
  if (image.empty()) return;
  if (image.size() >= kSystemHeaderSize && ParseSystemFile(image)) return;
  // A refused file (a short one too) is set aside before a later store replaces it, so that nothing the
  // player had is lost for good. A short file is no message.
  TableClear(EternalTable());
  if (!KeepDamagedCopy(path, image, &why)) {
    g_file_held = true;
    std::fprintf(stderr, "velkan: the refused system file is left as it is: %s\n", why.c_str());
  }
  if (image.size() >= kSystemHeaderSize) ReportSystemFile("エターナルフラグの読み込みに失敗しました");
}

std::vector<uint8_t> BuildSystemFile() {
  VariableTable& table = EternalTable();
  SerialisedValues s = SerialiseValues({{table.slots, size_t(table.count)}});
  std::vector<uint8_t> out(kSystemHeaderSize, 0);
  std::memcpy(out.data(), kSystemSignature, 16);
  PutU32(&out[16], uint32_t(table.count));
  PutU32(&out[20], uint32_t(s.pool.size()));
  for (int k = 0; k < kSeenNameCount; ++k) PutU32(&out[24 + 4 * size_t(k)], g_seen[k]);
  out.insert(out.end(), s.records.begin(), s.records.end());
  out.insert(out.end(), s.pool.begin(), s.pool.end());
  return out;
}

bool StoreSystemData() {
  if (LoadSaveDisabled()) return true;
  // Without eternal variables the file is left as it is (the seen names included).
  if (EternalTable().count <= 0) return true;
  std::string why = "the file could not be read at start";
  if (!g_file_held) {
    std::vector<uint8_t> image = BuildSystemFile();
    why = "the savedata folder cannot be made";
    if (EnsureSaveFolder() && WriteFileAtomically(HostPath(DataPath(kSystemFileName)), image, &why)) return true;
  }
  std::fprintf(stderr, "velkan: %s\n", why.c_str());
  ReportSystemFile("システムファイルの書き込みでエラーが発生しました");
  return false;
}

uint32_t SeenNameHash(std::string_view name) {
  std::string s(name.substr(0, name.find('\0')));
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '.') {
      s.resize(i);
      break;
    }
    i += CharLength(s, i);
  }
  return NameHash(LowerCase(s));
}

int SeenNameAdd(std::string_view name) {
  uint32_t h = SeenNameHash(name);
  for (int k = 0; k < kSeenNameCount; ++k) {
    if (g_seen[k] == h) return 0;
    if (g_seen[k] == 0) {
      g_seen[k] = h;
      return 0;
    }
  }
  return -1;
}

bool SeenNameCheck(std::string_view name) {
  uint32_t h = SeenNameHash(name);
  for (int k = 0; k < kSeenNameCount && g_seen[k] != 0; ++k)
    if (g_seen[k] == h) return true;
  return false;
}

}  // namespace vk
