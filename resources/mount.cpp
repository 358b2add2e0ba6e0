// The mount list: mounting archives and folders by name, the recursive folder scan and release.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "core/report.h"
#include "core/text.h"
#include "resources/internal.h"

namespace vk {

namespace res {

std::recursive_mutex& Lock() {
  // Made on first use and never destroyed: a fatal box may end the process while it is held.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Never destroyed, like the lock, so threads still running while the process exits keep a valid
// state.
State& GetState() {
  static auto* state = new State;
  return *state;
}

namespace {
// Only the pointer is kept, so the installed struct must live as long as it is in use. Each member
// may be null on its own; that box then falls back to the engine's.
const ResourceBoxes* g_boxes = nullptr;
void (*g_pump)() = nullptr;
}  // namespace

std::string Cp932Text(const char* utf8) { return Utf8ToCp932(utf8); }

// vsnprintf returns the length the full text would have, which can exceed the buffer. A text of
// 3000 bytes is therefore cut to the 2047 that were really written.
std::string FormatText(const char* format, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n < 0) return {};
  return std::string(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
}

void RetryBox(const std::string& text) {
  if (g_boxes && g_boxes->retry) return g_boxes->retry(text);
  // The engine's box ends the process on Cancel; a box that returns Cancel
  // anyway must not leave the caller retrying for ever.
  if (ErrorBox("%s", text.c_str()) == 0) std::exit(255);
}

// The text goes through "%s" because it may hold file names, and a percent sign in one must not be
// read as a format.
void NoticeBox(const std::string& text) {
  if (g_boxes && g_boxes->notice) return g_boxes->notice(text);
  InfoNotice("%s", text.c_str());
}

// A fatal hook that returns anyway falls through to the engine's box and the exit, which keeps the
// promise of [[noreturn]].
void FatalBox(const std::string& text) {
  if (g_boxes && g_boxes->fatal) g_boxes->fatal(text);
  ErrorBox("%s", text.c_str());
  std::exit(255);
}

void Pump() {
  if (g_pump) g_pump();
}

}  // namespace res

using namespace res;

void SetResourceBoxes(const ResourceBoxes* boxes) { g_boxes = boxes; }
void SetResourcePumpHook(void (*hook)()) { g_pump = hook; }

void HashIndex::Build(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  // The size stays a power of two because the mask relies on it: 100 pairs need at least 150 slots
  // and get 256. The spare slots also guarantee that a probe for an absent hash meets an empty one
  // and stops.
  size_t size = 16;
  while (size < pairs.size() + pairs.size() / 2) size *= 2;  // at most two thirds full
  slots.assign(size, Slot{0, kNoFile});
  size_t mask = size - 1;
  // The start slot and the step must stay the same as in HashIndex::Find, or stored hashes are no
  // longer found. A value of kNoFile marks an empty slot, so no pair may carry it.
  for (auto [hash, value] : pairs)
    for (size_t i = (hash * 0x9E3779B1u) >> 8 & mask;; i = (i + 1) & mask) {
      if (slots[i].value == kNoFile) {
        slots[i] = {hash, value};
        break;
      }
      if (slots[i].hash == hash) break;
    }
}

namespace {

// Also finds released records, whose tables are empty. The pointer survives growth of the list,
// since the list holds the records through unique_ptr.
ResourceMount* FindMount(std::string_view name) {
  for (auto& m : GetState().mounts)
    if (CompareTextNoCase(m->name, name) == 0) return m.get();
  return nullptr;
}

// Name, path, sound_only and is_archive stay, so the record can be filled again at its old
// priority. Lookups test the two flags and pass over the record until then.
void ReleaseTables(ResourceMount& m) {
  m.entries.clear();
  m.entries.shrink_to_fit();
  m.has_entries = false;
  m.files.clear();
  m.files.shrink_to_fit();
  m.dirs.clear();
  m.index.Clear();
  m.has_files = false;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Normalising works on the text alone, so ".." is removed without looking at links. Trailing
// slashes go, except for the root itself; on an error the path comes back unchanged.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Only the part from the last dot counts, in any ASCII case: "readme.TXT" is skipped, "a.txt.png"
// is kept.
bool SkippedExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  static const char* const kSkipped[] = {".lnk", ".exe", ".com", ".dll", ".log", ".sue", ".vix",
                                         ".mdb", ".vks", ".vkh", ".db",  ".txt", ".bat"};
  std::string ext = AsciiLower(name.substr(dot));
  for (const char* s : kSkipped)
    if (ext == s) return true;
  return false;
}

// "MDB" and "old." are skipped, and so is "my_backup"; "Backup" with a capital is entered.
bool SkippedFolder(std::string_view name) {
  if (name.empty() || name.back() == '.') return true;
  std::string lower = AsciiLower(name);
  if (lower == "debuginfo" || lower == "mdb") return true;
  return name.find("backup") != std::string_view::npos;  // case matters here
}

// One scan of a mount: the folder tree depth first, each folder's items in
// name order so that the winner among duplicate names is the same every run.
struct Scan {
  ResourceMount& m;
  // Keeping the last index lets Add append to a chain without walking it.
  std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> chains;  // hash -> (first, last)
  std::set<std::pair<dev_t, ino_t>> visited;                           // linked folders are entered once
  unsigned since_pump = 0;

  // Files and subfolders share one sorted loop, so with a.png, folder b and c.png the files of b
  // come before c.png. That order decides which duplicate is first in its chain. A folder that
  // cannot be opened is passed over silently.
  void Folder(const std::string& dir) {
    struct Item {
      std::string name;
      unsigned char type;
    };
    std::vector<Item> items;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
      // Hidden items (a leading dot, which also covers . and ..) are passed over.
      if (e->d_name[0] == '.') continue;
      items.push_back({e->d_name, e->d_type});
    }
    // Closed before any recursion, so a deep tree holds one directory handle at a time.
    closedir(d);
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });

    // Set at the first file kept, so folders without such files take no place in dirs. The index
    // is read from the size at that moment because subfolders visited earlier in the loop may have
    // added their own.
    uint32_t dir_index = kNoFile;
    for (auto& item : items) {
      std::string full = dir + "/" + item.name;
      bool is_dir = item.type == DT_DIR, is_file = item.type == DT_REG;
      struct stat st;
      // Links and unknown types need stat to learn what they are; plain folders need it too, for
      // the device and inode used in visited. A dangling link fails here and is skipped.
      if (item.type == DT_LNK || item.type == DT_UNKNOWN || is_dir) {
        if (stat(full.c_str(), &st) != 0) continue;
        is_dir = S_ISDIR(st.st_mode);
        is_file = S_ISREG(st.st_mode);
      }
      if (is_dir) {
        if (SkippedFolder(item.name)) continue;
        // Stops a link to an outer folder from recursing without end; a folder reachable by two
        // ways is scanned at the first one only.
        if (!visited.insert({st.st_dev, st.st_ino}).second) continue;
        Folder(full);
        continue;
      }
      if (!is_file || SkippedExtension(item.name)) continue;  // devices and pipes are never resources
      if (dir_index == kNoFile) {
        dir_index = uint32_t(m.dirs.size());
        m.dirs.push_back(dir);
      }
      Add(item.name, dir_index);
      if (++since_pump >= 64) {
        since_pump = 0;
        Pump();
      }
    }
  }

  // Appends the file to the chain of its hash. If files 5 and 9 share a hash, the chain goes from
  // (5, 5) to (5, 9) and files[5].next_same becomes 9.
  void Add(const std::string& name, uint32_t dir_index) {
    uint32_t hash = DiskNameHash(name);
    uint32_t index = uint32_t(m.files.size());
    auto [it, fresh] = chains.try_emplace(hash, index, index);
    if (!fresh) {
      static const std::string format = Cp932Text("ファイル[ %s ]が[ %s ]と[ %s ]に存在します");
      std::string shown = Utf8ToCp932(name);
      std::string here = Utf8ToCp932(m.dirs[dir_index]);
      // One box for each earlier file of the hash, so a third duplicate shows two. The file is
      // added all the same once the boxes return.
      for (uint32_t i = it->second.first; i != kNoFile; i = m.files[i].next_same) {
        std::string earlier = Utf8ToCp932(m.dirs[m.files[i].dir]);
        RetryBox(FormatText(format.c_str(), shown.c_str(), earlier.c_str(), here.c_str()));
      }
      m.files[it->second.second].next_same = index;
      it->second.second = index;
    }
    if (m.files.size() == m.files.capacity()) m.files.reserve(m.files.size() + 1000);
    m.files.push_back({hash, dir_index, kNoFile, name});
  }
};

// Mounts into a record whose tables are empty; returns 1, 0 or -1.
int MountInto(ResourceMount& m) {
  State& s = GetState();
  std::string host = HostPath(m.name);

  std::string arc;
  ArchiveTable table;
  bool opened = false;
  if (!s.prefix.empty()) {
    arc = ResolveNoCase(s.prefix + host + ".arc");
    opened = !arc.empty() && ReadArchiveFile(arc, table);
  }
  // The current folder is tried only when the archive under the prefix was missing or could not be
  // opened. A damaged one leaves its reason in table.damage and is reported instead of being
  // replaced.
  if (!opened && table.damage.empty()) {
    arc = ResolveNoCase(host + ".arc");
    opened = !arc.empty() && ReadArchiveFile(arc, table);
  }
  if (!table.damage.empty()) {
    static const std::string format = Cp932Text("ファイル[%s]が破損しています。再インストールしてください");
    FatalBox(FormatText(format.c_str(), m.name.c_str()));
  }
  if (opened) {
    // The absolute path, so a later change of the current folder does not lose the archive.
    m.path = Absolute(arc);
    std::memcpy(m.header, table.header, kArcHeaderSize);
    m.entries = std::move(table.entries);
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    pairs.reserve(m.entries.size());
    // Values are positions in entries, so that vector must not be reordered after the index is
    // built.
    for (uint32_t i = 0; i < m.entries.size(); ++i) pairs.push_back({m.entries[i].hash, i});
    m.index.Build(pairs);
    m.has_entries = true;
    m.is_archive = true;
    return 1;
  }

  std::string dir;
  if (!s.prefix.empty()) dir = ResolveNoCase(s.prefix + host);
  // An empty path is no folder, so this also covers the case without a prefix.
  if (!IsFolder(dir)) dir = ResolveNoCase(host);
  if (!IsFolder(dir)) return -1;
  dir = Absolute(dir);
  m.path = dir == "/" ? dir : dir + "/";
  m.is_archive = false;
  m.files.reserve(1000);
  Scan scan{m};
  struct stat st;
  // The top folder counts as visited from the start, so a link back to it inside the tree is not
  // entered.
  if (stat(dir.c_str(), &st) == 0) scan.visited.insert({st.st_dev, st.st_ino});
  scan.Folder(dir == "/" ? "" : dir);
  if (m.files.empty()) {
    m.dirs.clear();
    return -1;
  }
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  pairs.reserve(scan.chains.size());
  // Only the first file of each hash enters the index; the others are reached through next_same.
  // The map's own order does not matter, since each hash occurs once in it.
  for (auto& [hash, chain] : scan.chains) pairs.push_back({hash, chain.first});
  m.index.Build(pairs);
  // Set last, so a lookup made by the pump hook during the scan does not see a half-filled mount.
  m.has_files = true;
  return 0;
}

}  // namespace

int MountResource(const char* name, bool sound_only) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // A mount is named by a plain name; "." and ".." would mount the game folder or its parent.
  if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return -1;
  if (ResourceMount* m = FindMount(name)) {
    if (m->is_archive && m->has_entries) return 1;
    // MountInto appends to files and dirs, so they must be empty first. Folders are scanned again
    // on every call, and if that fails the record stays listed with empty tables.
    ReleaseTables(*m);
    return MountInto(*m);
  }
  auto m = std::make_unique<ResourceMount>();
  m->name = name;
  m->sound_only = sound_only;
  int result = MountInto(*m);
  // A new name joins the list only after it mounted, so a failed one takes no place in the
  // priority order.
  if (result != -1) GetState().mounts.push_back(std::move(m));
  return result;
}

void ReleaseMount(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  if (!name) return;
  if (ResourceMount* m = FindMount(name)) ReleaseTables(*m);
}

int MountCount() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return int(GetState().mounts.size());
}

const ResourceMount* MountAt(int index) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto& mounts = GetState().mounts;
  return index >= 0 && size_t(index) < mounts.size() ? mounts[size_t(index)].get() : nullptr;
}

// Destroys the records, so pointers from MountAt end here. The box and pump hooks stay installed.
void ClearResourceState() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  State& s = GetState();
  s.mounts.clear();
  s.prefix.clear();
  s.cache_dir.clear();
  s.discard_cache = false;
}

void SetBasePrefix(const std::string& prefix) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  std::string p = HostPath(prefix);
  // Callers append names directly, hence the slash. An empty prefix must stay empty, as that is
  // what turns loose files off.
  if (!p.empty() && p.back() != '/') p += '/';
  GetState().prefix = p;
}
const std::string& BasePrefix() { return GetState().prefix; }

void SetCacheDirectory(const std::string& dir) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // The reverse of the prefix: no trailing slash, because CacheArchiveCopy adds its own. A lone
  // "/" is kept.
  std::string d = HostPath(dir);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  GetState().cache_dir = d;
}
const std::string& CacheDirectory() { return GetState().cache_dir; }

void SetDiscardCache(bool discard) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  GetState().discard_cache = discard;
}

// Only the last extension goes: "a.b.arc" gives "a.b". A null text gives an empty name, which
// MountResource refuses.
std::string MountNameOf(const char* text) {
  std::string_view bare = BareName(text ? text : "");
  size_t dot = bare.rfind('.');
  return std::string(dot == std::string_view::npos ? bare : bare.substr(0, dot));
}

}  // namespace vk
