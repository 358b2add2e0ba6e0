// Resource names: bare names, sound names, name hashes, host paths and case-insensitive path resolution.
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/text.h"
#include "resources/internal.h"

namespace vk {

namespace res {


bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

NameKey MakeKey(std::string_view cp932_name) {
  std::string_view bare = BareName(cp932_name);
  NameKey key;
  if (IsAscii(bare)) {
    // Plain ASCII: the lower-cased name is both the hashed text and the on-disk match.
    key.host_lower = AsciiLower(bare);
    key.hash = NameHash(key.host_lower);
    return key;
  }
  key.hash = NameHash(LowerCase(bare));
  bool ok = true;
  std::string host = Cp932ToUtf8(bare, &ok);
  key.host_lower = AsciiLower(ok ? std::string_view(host) : bare);
  return key;
}

bool MatchesKey(std::string_view disk_name, const NameKey& key) {
  if (disk_name.size() != key.host_lower.size()) return false;
  for (size_t i = 0; i < disk_name.size(); ++i) {
    char c = disk_name[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != key.host_lower[i]) return false;
  }
  return true;
}

namespace {

// Listings of folders already searched without regard to case, kept while
// the folder's modification time stays the same, so that repeated misses
// under the base prefix do not list the folder every time.
struct Listing {
  struct timespec mtime;
  ino_t inode;
  bool trusted;                                           // listed in a later second than the folder's last change
  std::unordered_map<std::string, std::string> by_lower;  // lower-cased name -> first real name
};
std::unordered_map<std::string, Listing>& Listings() {
  static auto* listings = new std::unordered_map<std::string, Listing>;
  return *listings;
}

const Listing* ListFolder(const std::string& dir) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto& listings = Listings();
  auto it = listings.find(dir);
  // On file systems that keep whole seconds, a change in the second of the
  // listing would not show in the time; such a listing is made again.
  if (it != listings.end() && it->second.trusted && it->second.inode == st.st_ino &&
      it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return &it->second;
  DIR* d = opendir(dir.c_str());
  if (!d) return nullptr;
  if (listings.size() > 256) listings.clear();
  Listing& l = listings[dir];
  l.mtime = st.st_mtim;
  l.inode = st.st_ino;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  l.trusted = now.tv_sec > st.st_mtim.tv_sec + 1;
  l.by_lower.clear();
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());  // the same spelling wins every time
  for (auto& n : names) l.by_lower.emplace(AsciiLower(n), n);
  return &l;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ResolveNoCase(const std::string& host_path) {
  if (host_path.empty()) return {};
  std::lock_guard<std::recursive_mutex> guard(Lock());  // the listings are shared
  if (Exists(host_path)) return host_path;
  std::string cur = host_path[0] == '/' ? "/" : "";
  size_t pos = 0;
  while (pos < host_path.size()) {
    size_t slash = host_path.find('/', pos);
    if (slash == std::string::npos) slash = host_path.size();
    std::string part = host_path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    std::string exact = cur + part;
    if (part != ".." && !Exists(exact)) {
      const Listing* l = ListFolder(cur.empty() ? "." : cur);
      if (!l) return {};
      auto it = l->by_lower.find(AsciiLower(part));
      if (it == l->by_lower.end()) return {};
      exact = cur + it->second;
    }
    cur = exact;
    if (pos < host_path.size() || host_path.back() == '/') cur += '/';
  }
  return cur;
}

namespace {
// Folders open as streams on Linux; they are never resources.
FILE* OpenFile(const std::string& path, const char* mode) {
  FILE* f = std::fopen(path.c_str(), mode);
  struct stat st;
  if (f && (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode))) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}
}  // namespace

FILE* OpenNoCase(const std::string& host_path, const char* mode) {
  if (FILE* f = OpenFile(host_path, mode)) return f;
  std::string real = ResolveNoCase(host_path);
  if (real.empty() || real == host_path) return nullptr;
  return OpenFile(real, mode);
}

}  // namespace res

bool IsSoundName(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = res::AsciiLower(name.substr(dot));
  return ext == ".ogg" || ext == ".wav";
}

// A separator is a '\' or '/' that is not the trail byte of a double-byte character.
std::string_view BareName(std::string_view name) {
  bool any = false;
  for (char c : name) any |= (c == '\\') | (c == '/');
  if (!any) return name;
  size_t start = 0;
  for (size_t i = 0; i < name.size();) {
    size_t len = CharLength(name, i);
    if (len == 1 && (name[i] == '\\' || name[i] == '/')) start = i + 1;
    i += len;
  }
  return name.substr(start);
}

bool HasFolderPart(std::string_view name) { return BareName(name).size() != name.size(); }

uint32_t ResourceNameHash(std::string_view cp932_name) { return NameHash(LowerCase(BareName(cp932_name))); }

uint32_t DiskNameHash(std::string_view disk_name) {
  if (res::IsAscii(disk_name)) return NameHash(res::AsciiLower(disk_name));
  bool ok = true;
  std::string cp = Utf8ToCp932(disk_name, &ok);
  if (ok) return NameHash(LowerCase(cp));
  return NameHash(res::AsciiLower(disk_name));
}

std::string HostPath(std::string_view cp932) {
  std::string out;
  if (res::IsAscii(cp932)) {
    out.assign(cp932);
  } else {
    bool ok = true;
    out = Cp932ToUtf8(cp932, &ok);
    if (!ok) {
      // Not CP932 text: keep the bytes, turning only real separators.
      out.clear();
      for (size_t i = 0; i < cp932.size();) {
        size_t len = CharLength(cp932, i);
        if (len == 1 && cp932[i] == '\\')
          out += '/';
        else
          out.append(cp932.substr(i, len));
        i += len;
      }
      return out;
    }
  }
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

uint64_t WindowsFileTime(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kUnixEpochInFileTime = 11644473600LL;  // seconds from 1601-01-01 to 1970-01-01
  int64_t t = (seconds + kUnixEpochInFileTime) * 10000000LL + nanoseconds / 100;
  return t < 0 ? 0 : uint64_t(t);
}

}  // namespace vk
