// Archive files: the two table versions, the checks that every archive passes, entry lookup and entry streams.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vk {

// One entry of an opened archive; both table versions become this.
struct ArcEntry {
  uint32_t hash;
  uint32_t offset;  // absolute offset of the data in the archive file
  uint32_t size;
};

constexpr size_t kArcHeaderSize = 28;
constexpr char kArcSignatureV1[16] = "VelkanArcV1.000";  // 15 characters and the NUL
constexpr char kArcSignatureV2[16] = "VelkanArcV2.000";

// Result of reading an archive: the version (1 or 2), the raw header and the
// entries sorted by unsigned hash, or the reason the file is damaged.
struct ArchiveTable {
  int version = 0;
  uint8_t header[kArcHeaderSize] = {};
  std::vector<ArcEntry> entries;
  uint64_t data_end = 0;  // where the file must end
  std::string damage;     // empty when the archive is sound
};

// Reads and checks an archive from an open stream positioned anywhere: one read
// for the header, one for the table, then the exact end-of-data test (a
// truncated file and trailing bytes are both damage). Never fails by crashing:
// a table larger than the file is damage before anything is allocated.
bool ReadArchiveTable(FILE* f, ArchiveTable& out);
// Same for a file by path; an unopenable file gives false with damage empty.
bool ReadArchiveFile(const std::string& path, ArchiveTable& out);

// Binary search by unsigned hash over a sorted entry table; null when absent.
const ArcEntry* FindArcEntry(const std::vector<ArcEntry>& entries, uint32_t hash);

// Opens the archive file anew and positions the stream at the entry's data, so
// every call gives an independent stream. Null when the file cannot be opened.
FILE* OpenArcEntry(const std::string& archive_path, const ArcEntry& entry);

// Copies one entry's bytes to a file of its own through the checked writer: the file is either left as it was
// or holds the whole entry, never a cut one. False (with the cause in `why`) when the entry cannot be read in
// full or the file cannot be written.
bool ExtractArcEntry(const std::string& archive_path, const ArcEntry& entry, const std::string& out_path,
                     std::string* why = nullptr);

// Writes an archive of the given version (1 or 2). Entries are (hash, bytes);
// they are stored sorted by hash with nothing after the last data byte.
// Returns an error text, empty on success (two entries of one hash are refused).
struct ArcSource {
  uint32_t hash;
  std::string data;
};
std::string WriteArchive(const std::string& path, int version, std::vector<ArcSource> sources);

}  // namespace vk
