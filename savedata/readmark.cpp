// Read marks: one bit per script line telling whether the main thread has executed it, kept per script file.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/module.h"
#include "core/report.h"
#include "core/text.h"
#include "savedata/savedata.h"

namespace vk {
namespace {
// The list, front first. Records dropped because their script changed stay
// allocated until the end (modules and frames may still hold them) but are no
// longer listed or stored.
std::vector<std::unique_ptr<ReadMarkRecord>> g_list;
std::vector<std::unique_ptr<ReadMarkRecord>> g_dropped;
// The file is there but could not be read (or its damaged bytes could not be kept aside): it is not replaced.
bool g_file_held = false;
constexpr size_t kMaxReadMarkFile = size_t(64) << 20;

size_t DataLength(int64_t lines) { return size_t((lines + 7) / 8 + 16); }

void Drop(size_t index) {
  g_dropped.push_back(std::move(g_list[index]));
  g_list.erase(g_list.begin() + std::ptrdiff_t(index));
}
}  // namespace

bool ParseReadMarks(const std::vector<uint8_t>& image) {
  size_t pos = 0;
  bool whole = true;
  while (image.size() - pos >= kReadMarkHeadSize) {
    const uint8_t* head = &image[pos];
    uint32_t length = GetU32(head + 128);
    int32_t lines = GetI32(head + 132);
    if (length > image.size() - pos - kReadMarkHeadSize) break;  // an incomplete last record
    pos += kReadMarkHeadSize + length;
    // A record whose length does not fit its line count is damaged; it is passed over.
    if (lines <= 0 || length != DataLength(lines)) {
      whole = false;
      continue;
    }
    auto r = std::make_unique<ReadMarkRecord>();
    std::memset(r->name, 0, sizeof r->name);
    std::string name = GetTextField(head, 128);
    std::memcpy(r->name, name.data(), std::min(name.size(), sizeof r->name - 1));
    r->line_count = lines;
    r->bits.assign(head + kReadMarkHeadSize, head + kReadMarkHeadSize + length);
    g_list.insert(g_list.begin(), std::move(r));
  }
  return whole && pos == image.size();
}

void LoadReadMarks() {
  std::vector<uint8_t> image;
  std::string path = HostPath(DataPath(kReadMarkFileName)), why;
  g_file_held = false;
  ReadResult r = ReadFileBytes(path, &image, kMaxReadMarkFile, &why);
  if (r == ReadResult::Missing) return;
  if (r == ReadResult::Failed) {
    // A file that is there but cannot be read is not written over at shutdown: its marks come back once it
    // can be read again.
    g_file_held = true;
    std::fprintf(stderr, "velkan: the read marks are left as they are: %s\n", why.c_str());
    return;
  }
  if (ParseReadMarks(image)) return;
  // What could not be read is kept aside before the store at shutdown replaces the file.
  if (!KeepDamagedCopy(path, image, &why)) {
    g_file_held = true;
    std::fprintf(stderr, "velkan: the damaged read marks are left as they are: %s\n", why.c_str());
  }
}

std::vector<uint8_t> BuildReadMarks() {
  std::vector<uint8_t> out;
  for (const auto& r : g_list) {
    uint8_t head[kReadMarkHeadSize] = {};
    PutTextField(head, 128, r->name);
    PutU32(head + 128, uint32_t(r->bits.size()));
    PutU32(head + 132, uint32_t(r->line_count));
    out.insert(out.end(), head, head + kReadMarkHeadSize);
    out.insert(out.end(), r->bits.begin(), r->bits.end());
  }
  return out;
}

bool StoreReadMarks() {
  if (g_list.empty() || LoadSaveDisabled()) return true;
  // The folder is not created for the read marks alone: without it nothing is written, and
  // that is no failure (a new game's first run makes the folder with its system file).
  std::string path = HostPath(DataPath(kReadMarkFileName));
  struct stat folder;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && ::stat(path.substr(0, slash).c_str(), &folder) != 0) return true;
  std::string why = "the file could not be read at start";
  if (!g_file_held && WriteFileAtomically(path, BuildReadMarks(), &why)) return true;
  std::fprintf(stderr, "velkan: the read marks could not be written: %s\n", why.c_str());
  DebugLog(("the read marks could not be written: " + why).c_str());
  return false;
}

ReadMarkRecord* ReadMarkRecordFor(const char* name, int line_count) {
  std::string_view n = name ? name : "";
  for (size_t k = 0; k < g_list.size(); ++k) {
    if (CompareTextNoCase(g_list[k]->name, n) != 0) continue;
    if (line_count > 0 && g_list[k]->line_count == line_count) return g_list[k].get();
    Drop(k);  // the script changed (or has no lines any more)
    break;
  }
  if (line_count <= 0) return nullptr;
  auto r = std::make_unique<ReadMarkRecord>();
  std::memset(r->name, 0, sizeof r->name);
  std::memcpy(r->name, n.data(), std::min(n.size(), sizeof r->name - 1));
  r->line_count = line_count;
  r->bits.assign(DataLength(line_count), 0);
  g_list.insert(g_list.begin(), std::move(r));
  return g_list.front().get();
}

int ReadMarkTestAndSet(ReadMarkRecord* record, int line) {
  // Line numbers may start at 1, so a line equal to the count is still a line;
  // its bit may reach into the spare bytes after the line bits.
  if (!record || line < 0 || line > record->line_count) return -1;
  size_t byte = size_t(line) / 8;
  if (byte >= record->bits.size()) return -1;
  uint8_t mask = uint8_t(1u << (line % 8));
  int old = (record->bits[byte] & mask) ? 1 : 0;
  record->bits[byte] |= mask;
  return old;
}

bool ReadMarkExists(std::string_view script_name) {
  std::string name = ModuleName(std::string(script_name).c_str());
  for (const auto& r : g_list)
    if (CompareTextNoCase(r->name, name) == 0) return true;
  return false;
}

int ReadMarkCount() { return int(g_list.size()); }

void FreeReadMarks() {
  g_list.clear();
  g_dropped.clear();
  g_file_held = false;
}

}  // namespace vk
