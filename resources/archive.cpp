// Archive files: reading and checking both table versions, binary search by hash, entry streams and writing.
#include "resources/archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "core/durable_file.h"

namespace vk {
namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

bool Damaged(ArchiveTable& out, const char* why) {
  out.damage = why;
  out.entries.clear();
  return false;
}

}  // namespace

bool ReadArchiveTable(FILE* f, ArchiveTable& out) {
  out = ArchiveTable{};
  // The file's length bounds the table before anything is allocated, so a
  // hostile entry count cannot ask for gigabytes.
  if (std::fseek(f, 0, SEEK_END) != 0) return Damaged(out, "cannot seek");
  long length = std::ftell(f);
  if (length < 0 || std::fseek(f, 0, SEEK_SET) != 0) return Damaged(out, "cannot seek");

  if (std::fread(out.header, 1, kArcHeaderSize, f) != kArcHeaderSize) return Damaged(out, "short header");
  if (std::memcmp(out.header, kArcSignatureV1, 16) == 0)
    out.version = 1;
  else if (std::memcmp(out.header, kArcSignatureV2, 16) == 0)
    out.version = 2;
  else
    return Damaged(out, "unknown signature");

  uint64_t count = Le32(out.header + 16);
  if (count == 0) return Damaged(out, "no entries");
  uint64_t record = out.version == 1 ? 8 : 12;
  uint64_t records = out.version == 1 ? count + 1 : count;
  uint64_t table_bytes = records * record;
  if (kArcHeaderSize + table_bytes > uint64_t(length)) return Damaged(out, "short table");

  std::vector<uint8_t> raw(table_bytes);
  if (std::fread(raw.data(), 1, raw.size(), f) != raw.size()) return Damaged(out, "short table");

  out.entries.resize(count);
  uint64_t end = 0;
  if (out.version == 1) {
    // The data of entry i runs up to the offset of record i + 1; the extra
    // record only closes the last entry.
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* r = raw.data() + i * 8;
      uint32_t offset = Le32(r + 4), next = Le32(r + 12);
      if (next < offset) return Damaged(out, "offsets out of order");
      out.entries[i] = {Le32(r), offset, next - offset};
    }
    end = uint64_t(out.entries[count - 1].offset) + out.entries[count - 1].size;
  } else {
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* r = raw.data() + i * 12;
      out.entries[i] = {Le32(r), Le32(r + 4), Le32(r + 8)};
      end = std::max(end, uint64_t(out.entries[i].offset) + out.entries[i].size);
    }
  }
  out.data_end = end;

  // The last data byte must be readable and must be the file's last byte.
  unsigned char byte;
  if (end == 0 || end - 1 > uint64_t(0x7FFFFFFFFFFFFFFF) || std::fseek(f, long(end - 1), SEEK_SET) != 0 ||
      std::fread(&byte, 1, 1, f) != 1)
    return Damaged(out, "file is shorter than its data");
  if (std::fread(&byte, 1, 1, f) != 0 || !std::feof(f)) return Damaged(out, "bytes after the end of data");

  // Lookups are binary searches; a table written out of order is put in order
  // here rather than leaving some of its entries unreachable.
  auto less = [](const ArcEntry& a, const ArcEntry& b) { return a.hash < b.hash; };
  if (!std::is_sorted(out.entries.begin(), out.entries.end(), less))
    std::stable_sort(out.entries.begin(), out.entries.end(), less);
  return true;
}

bool ReadArchiveFile(const std::string& path, ArchiveTable& out) {
  out = ArchiveTable{};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // A folder of that name is not an archive file (it cannot be opened as one).
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return false;
  }
  bool ok = ReadArchiveTable(f, out);
  std::fclose(f);
  return ok;
}

const ArcEntry* FindArcEntry(const std::vector<ArcEntry>& entries, uint32_t hash) {
  size_t lo = 0, hi = entries.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    uint32_t h = entries[mid].hash;
    if (h == hash) return &entries[mid];
    if (h < hash)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

FILE* OpenArcEntry(const std::string& archive_path, const ArcEntry& entry) {
  // Always read-only: a writing mode on an archive entry would truncate the archive.
  FILE* f = std::fopen(archive_path.c_str(), "rb");
  if (!f) return nullptr;
  if (std::fseek(f, long(entry.offset), SEEK_SET) != 0) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

bool ExtractArcEntry(const std::string& archive_path, const ArcEntry& entry, const std::string& out_path,
                     std::string* why) {
  FILE* in = OpenArcEntry(archive_path, entry);
  if (!in) {
    if (why) *why = "cannot read " + archive_path;
    return false;
  }
  std::vector<uint8_t> bytes(entry.size);
  size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), in);
  std::fclose(in);
  if (got != bytes.size()) {
    if (why) *why = "short read of the entry in " + archive_path;
    return false;
  }
  std::string cause;
  if (!WriteFileAtomically(out_path, bytes, &cause)) {
    if (why) *why = "cannot write " + out_path + ": " + cause;
    return false;
  }
  return true;
}

std::string WriteArchive(const std::string& path, int version, std::vector<ArcSource> sources) {
  if (version != 1 && version != 2) return "version must be 1 or 2";
  if (sources.empty()) return "an archive holds at least one file";
  std::stable_sort(sources.begin(), sources.end(),
                   [](const ArcSource& a, const ArcSource& b) { return a.hash < b.hash; });
  for (size_t i = 1; i < sources.size(); ++i)
    if (sources[i].hash == sources[i - 1].hash) {
      char text[64];
      std::snprintf(text, sizeof text, "two files have the name hash %08x", sources[i].hash);
      return text;
    }
  uint64_t count = sources.size();
  uint64_t table = version == 1 ? (count + 1) * 8 : count * 12;
  uint64_t offset = kArcHeaderSize + table;
  uint64_t total = offset;
  for (auto& s : sources) total += s.data.size();
  if (total > 0xFFFFFFFFull) return "archive would exceed 4 GiB";

  std::string head(version == 1 ? kArcSignatureV1 : kArcSignatureV2, 16);
  PutLe32(head, uint32_t(count));
  PutLe32(head, uint32_t(offset));  // first data byte, for readers that want it
  PutLe32(head, 0);
  for (auto& s : sources) {
    PutLe32(head, s.hash);
    PutLe32(head, uint32_t(offset));
    if (version == 2) PutLe32(head, uint32_t(s.data.size()));
    offset += s.data.size();
  }
  if (version == 1) {
    PutLe32(head, 0);
    PutLe32(head, uint32_t(offset));
  }
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return "cannot create " + path;
  bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
  for (auto& s : sources) ok = ok && std::fwrite(s.data.data(), 1, s.data.size(), f) == s.data.size();
  // On the disk before it takes the name, so that a power cut cannot leave an empty archive behind.
  ok = ok && std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return "cannot write " + path;
  }
  return {};
}

}  // namespace vk
