// Mounted folders and archives: the mount list, mounting and release, the start-up sequence and the hard-disk cache.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/report.h"
#include "resources/archive.h"

namespace vk {

// One file found by a folder scan: the hash of its lower-cased CP932 name,
// the folder it lies in (index into ResourceMount::dirs) and its real name on
// disk, so that BG01.PNG opens bg01.png.
struct MountFile {
  uint32_t hash;
  uint32_t dir;
  uint32_t next_same;  // next file of the same hash in scan order, or kNoFile
  std::string disk_name;
};
constexpr uint32_t kNoFile = 0xFFFFFFFFu;

// Open-addressing table from a name hash to the first entry or file of that
// hash, built once per mount, so a lookup costs one or two memory reads.
struct HashIndex {
  struct Slot {
    uint32_t hash;
    uint32_t value;  // kNoFile when empty
  };
  std::vector<Slot> slots;
  void Build(const std::vector<std::pair<uint32_t, uint32_t>>& pairs);  // first pair of a hash wins
  uint32_t Find(uint32_t hash) const {
    if (slots.empty()) return kNoFile;
    size_t mask = slots.size() - 1;
    for (size_t i = (hash * 0x9E3779B1u) >> 8 & mask;; i = (i + 1) & mask) {
      const Slot& s = slots[i];
      if (s.value == kNoFile || s.hash == hash) return s.value;
    }
  }
  void Clear() {
    slots.clear();
    slots.shrink_to_fit();
  }
};

// One record per mounted name, in the order of first registration. Records
// stay in the list for the whole run; a release only empties their tables.
struct ResourceMount {
  std::string path;  // archive: the file that opened; folder: the folder with a trailing '/'
  std::string name;  // as registered; matched without regard to case
  uint8_t header[kArcHeaderSize] = {};
  bool has_entries = false;
  std::vector<ArcEntry> entries;
  bool has_files = false;
  std::vector<std::string> dirs;  // absolute folder paths, one per scanned folder holding files
  std::vector<MountFile> files;   // scan order
  HashIndex index;                // archive: hash -> entry; folder: hash -> first file of the hash
  bool sound_only = false;
  bool is_archive = false;
};

// Mounts a name: an archive name.arc (under the base prefix first) or else a
// folder of that name. Returns 1 for an archive, 0 for a folder holding at
// least one file, -1 when nothing mounted. An existing record keeps its place
// and its sound_only value; an archive already loaded returns 1 at once.
int MountResource(const char* name, bool sound_only);
// Empties the tables of the named record; it stays in the list at its place.
void ReleaseMount(const char* name);

// Start-up, first phase: the update and fastdata families. Returns true when a
// member mounted as a folder with files, which means development mode.
bool MountStartupPhaseA();
RunMode RunModeFromPhaseA(bool folder_mounted);
// Second phase: scenario, data, slowdata, stream and voice, refreshing the
// hard-disk cache copy of each data, slowdata, stream and voice archive first.
void MountStartupPhaseB();
// The family names of both phases, in mount order (for tools and tests).
std::vector<std::string> StartupMountNames(int phase);

// Hard-disk cache: reads fastread.inf (or fastread.txt) in the current folder.
// Returns the directory text as read (empty without the file), creates its
// savedata folder, and keeps it as cache directory and base prefix when
// CacheDirectoryUsable says so. Call between the phases in development mode.
std::string ApplyHardDiskCache();
// The lines of the cache file that are not empty after cutting comments and
// trimming, at most max_lines of them (start-up reads the editor from the third).
std::vector<std::string> ReadCacheFileLines(int max_lines);
// Cutting and trimming of one line of the cache file.
std::string CleanCacheLine(std::string line);
// The keep rule: the cache lies on another file system than the game folder,
// and the game folder's file system is read-only or on removable media.
struct CacheDriveFacts {
  bool same_device;
  bool game_read_only;
  bool game_removable;
};
bool CacheDirectoryUsable(const CacheDriveFacts& facts);
CacheDriveFacts QueryCacheDriveFacts(const std::string& game_dir, const std::string& cache_dir);
void SetDiscardCache(bool discard);
// Refreshes the cache copy of name.arc; does nothing while no cache directory is set.
void CacheArchiveCopy(const char* name);

// Base prefix and cache directory (CP932 or host text; '\' and '/' both separate).
void SetBasePrefix(const std::string& prefix);
const std::string& BasePrefix();
void SetCacheDirectory(const std::string& dir);
const std::string& CacheDirectory();

// The boxes this layer shows go through these hooks (null restores the
// engine's boxes): retry returns when the user chose Retry, fatal does not
// return. Tests install their own to see the texts.
struct ResourceBoxes {
  void (*retry)(const std::string& text);
  void (*notice)(const std::string& text);
  void (*fatal)(const std::string& text);
};
void SetResourceBoxes(const ResourceBoxes* boxes);
// Called now and then during long folder scans to keep the window responsive.
void SetResourcePumpHook(void (*hook)());

// The system calls archive_mount and archive_release.
void RegisterResourceSystemCalls();
// The file-name part of a name or path without directory and extension (data9 from x\data9.arc).
std::string MountNameOf(const char* text);

// Read-only view of the mount list for tools and tests (take no pointers across mounts).
int MountCount();
const ResourceMount* MountAt(int index);
// Forgets every mount, the prefix and the cache settings (tests and tools).
void ClearResourceState();

// Name helpers: a sound name ends in .ogg or .wav; the bare name drops any
// folder part ('\' or '/', never a trail byte); the hash is the CRC-32 of the
// lower-cased CP932 bare name. A name as found on disk (UTF-8) is converted
// to CP932 before hashing; one that cannot be converted hashes its bytes.
bool IsSoundName(std::string_view name);
std::string_view BareName(std::string_view name);
bool HasFolderPart(std::string_view name);
uint32_t ResourceNameHash(std::string_view cp932_name);
uint32_t DiskNameHash(std::string_view disk_name);
// A CP932 name as a host path (UTF-8, '/' separators).
std::string HostPath(std::string_view cp932);
// Windows file time (100 ns units since 1601-01-01) from Unix seconds and nanoseconds.
uint64_t WindowsFileTime(int64_t seconds, int64_t nanoseconds);

}  // namespace vk
