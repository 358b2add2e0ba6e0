// Opening a resource by plain name: loose files under the base prefix, folder mounts and archives, in mount order.
#include <sys/stat.h>

#include <algorithm>

#include "core/text.h"
#include "resources/internal.h"
#include "resources/resource.h"

namespace vk {

using namespace res;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The first file of a folder mount with the key's hash and name, or kNoFile.
uint32_t FindFile(const ResourceMount& m, const NameKey& key) {
  // The hash alone could match two different names, so the walk goes along next_same in scan order
  // and compares the real disk name as well. Find returns kNoFile for an absent hash, which is
  // also the end mark of a chain, so a miss needs no test of its own.
  for (uint32_t i = m.index.Find(key.hash); i != kNoFile; i = m.files[i].next_same)
    if (MatchesKey(m.files[i].disk_name, key)) return i;
  return kNoFile;
}

// Walks the same chain as FindFile but offers every matching file to f until f returns true. A
// false from f means the file would not open, so a later duplicate in another folder gets its
// chance.
template <typename F>
void ForEachFile(const ResourceMount& m, const NameKey& key, F f) {
  for (uint32_t i = m.index.Find(key.hash); i != kNoFile; i = m.files[i].next_same)
    if (MatchesKey(m.files[i].disk_name, key) && f(i)) return;
}

// The archive entry of the hash, or null.
const ArcEntry* FindEntry(const ResourceMount& m, uint32_t hash) {
  // Archive entries carry no name, so a match of the hash is the whole test here, unlike in folder
  // mounts.
  uint32_t i = m.index.Find(hash);
  return i == kNoFile ? nullptr : &m.entries[i];
}

std::string FilePath(const ResourceMount& m, uint32_t i) { return m.dirs[m.files[i].dir] + "/" + m.files[i].disk_name; }

std::string LoosePath(const char* name) { return GetState().prefix + HostPath(name); }

uint64_t FileTimeOf(const struct stat& st) { return WindowsFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec); }

// A loose file under the base prefix, opened with the mode; null when there is none.
FILE* OpenLoose(const char* name, const char* mode) {
  // With an empty prefix the path would be relative to the current folder, so loose files are
  // looked up only once a prefix is set.
  if (GetState().prefix.empty()) return nullptr;
  return OpenNoCase(LoosePath(name), mode);
}

// Sizes are 32 bits wide, so larger files are clamped instead of wrapping: 5 GiB gives 4294967295,
// not 1073741824. A failed fstat gives 0.
uint32_t StreamSize(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || st.st_size < 0) return 0;
  return st.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(st.st_size);
}

// The caller holds the lock. Names other than sounds try the loose file before the mounts, so a
// loose file overrides a mounted one.
FILE* OpenLocked(const char* name, const char* mode) {
  State& s = GetState();
  bool sound = IsSoundName(name);
  if (!sound)
    if (FILE* f = OpenLoose(name, mode)) return f;
  if (HasFolderPart(name)) return nullptr;  // names with a folder never reach the mounts
  NameKey key = MakeKey(name);
  // List order is priority. An entry or file that is listed but cannot be opened does not end the
  // search; the next mount is tried. The mode reaches only folder files, as OpenArcEntry takes
  // none.
  for (auto& mp : s.mounts) {
    const ResourceMount& m = *mp;
    if (m.has_entries) {
      if (const ArcEntry* e = FindEntry(m, key.hash))
        if (FILE* f = OpenArcEntry(m.path, *e)) return f;
    } else if (m.has_files) {
      FILE* found = nullptr;
      ForEachFile(m, key, [&](uint32_t i) { return (found = std::fopen(FilePath(m, i).c_str(), mode)) != nullptr; });
      if (found) return found;
    }
  }
  if (sound)
    if (FILE* f = OpenLoose(name, mode)) return f;
  return nullptr;
}

}  // namespace

// The lock covers just the search. The stream returned belongs to the caller, who closes it.
FILE* TryFfopen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  Guard guard(Lock());
  return OpenLocked(name, mode);
}

// Never returns null: it asks again until the file opens or the box ends the process. The guard
// inside TryFfopen is gone before the box appears, so other threads can keep opening files
// meanwhile.
FILE* Ffopen(const char* name, const char* mode) {
  if (!name) name = "";
  if (!mode) mode = "rb";
  for (;;) {
    if (FILE* f = TryFfopen(name, mode)) return f;
    static const std::string format = Cp932Text("Ffopen : ファイル[%s]の読み込みで失敗しました");
    RetryBox(FormatText(format.c_str(), name));
  }
}

// Gives 0 for a missing file and for an empty one, so 0 does not prove absence. Archive entries
// answer from the table without any file access; loose and folder files are opened and measured.
uint32_t ResourceSize(const char* name) {
  if (!name) return 0;
  Guard guard(Lock());
  State& s = GetState();
  bool sound = IsSoundName(name);
  if (!sound)
    if (FILE* f = OpenLoose(name, "rb")) {
      uint32_t size = StreamSize(f);
      std::fclose(f);
      return size;
    }
  NameKey key = MakeKey(name);  // the bare name, even when a folder part was given
  // A folder mount marked sound_only is passed over for names that are not sounds; archives are
  // searched whatever that flag says.
  for (auto& mp : s.mounts) {
    const ResourceMount& m = *mp;
    if (m.has_entries) {
      if (const ArcEntry* e = FindEntry(m, key.hash)) return e->size;
    } else if (m.has_files && (sound || !m.sound_only)) {
      bool found = false;
      uint32_t size = 0;
      ForEachFile(m, key, [&](uint32_t i) {
        FILE* f = std::fopen(FilePath(m, i).c_str(), "rb");
        if (!f) return false;
        size = StreamSize(f);
        std::fclose(f);
        return found = true;
      });
      if (found) return size;
    }
  }
  if (sound)
    if (FILE* f = OpenLoose(name, "rb")) {
      uint32_t size = StreamSize(f);
      std::fclose(f);
      return size;
    }
  return 0;
}

uint64_t ResourceTime(const char* name) {
  if (!name) return 0;
  Guard guard(Lock());
  State& s = GetState();
  // Takes over the stream and closes it, so the callers below must not touch it afterwards.
  auto time_of = [](FILE* f) {
    struct stat st;
    uint64_t t = fstat(fileno(f), &st) == 0 ? FileTimeOf(st) : 0;
    std::fclose(f);
    return t;
  };
  bool sound = IsSoundName(name);
  if (!sound)
    if (FILE* f = OpenLoose(name, "r")) return time_of(f);
  NameKey key = MakeKey(name);
  for (auto& mp : s.mounts) {
    const ResourceMount& m = *mp;
    if (m.has_entries || !m.has_files) continue;  // entries inside archives have no time of their own
    uint64_t t = 0;
    bool found = false;
    ForEachFile(m, key, [&](uint32_t i) {
      FILE* f = std::fopen(FilePath(m, i).c_str(), "r");
      if (!f) return false;
      t = time_of(f);
      return found = true;
    });
    if (found) return t;
  }
  if (sound)
    if (FILE* f = OpenLoose(name, "r")) return time_of(f);
  return 0;
}

// For an archive entry the result is the path of the archive itself, not of the entry. On failure
// out is left empty.
bool ResourcePath(const char* name, std::string& out) {
  out.clear();
  if (!name) return false;
  Guard guard(Lock());
  State& s = GetState();
  // OpenNoCase may have matched another spelling, so the real one is resolved after the open and
  // the spelling asked for is only the fallback.
  auto loose = [&]() {
    if (s.prefix.empty()) return false;
    std::string path = LoosePath(name);
    FILE* f = OpenNoCase(path, "rb");
    if (!f) return false;
    std::fclose(f);
    std::string real = ResolveNoCase(path);
    out = real.empty() ? path : real;
    return true;
  };
  bool sound = IsSoundName(name);
  if (!sound && loose()) return true;
  if (HasFolderPart(name)) return false;
  NameKey key = MakeKey(name);
  for (auto& mp : s.mounts) {
    const ResourceMount& m = *mp;
    if (m.has_entries) {
      if (FindEntry(m, key.hash)) {
        out = m.path;
        return true;
      }
    } else if (m.has_files) {
      uint32_t i = FindFile(m, key);  // the first pair wins without opening the file
      if (i != kNoFile) {
        out = FilePath(m, i);
        return true;
      }
    }
  }
  return sound && loose();
}

bool ResourceExists(const char* name) {
  if (!name) return false;
  Guard guard(Lock());
  State& s = GetState();
  if (!s.prefix.empty() || HasFolderPart(name)) {
    std::string ignored;
    return ResourcePath(name, ignored);
  }
  // Without a base prefix only the mounts count; no path text is built.
  NameKey key = MakeKey(name);
  // No file is opened here. A released mount has both flags off and so never matches.
  for (auto& mp : s.mounts) {
    const ResourceMount& m = *mp;
    if (m.has_entries ? FindEntry(m, key.hash) != nullptr : m.has_files && FindFile(m, key) != kNoFile) return true;
  }
  return false;
}

}  // namespace vk
