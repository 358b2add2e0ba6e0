// The hard-disk cache: fastread.inf, the keep rule and refreshing the cached copies of archives.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "resources/internal.h"

namespace vk {

using namespace res;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

bool FileTime(const std::string& path, uint64_t& time, struct timespec* mtime = nullptr) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  time = WindowsFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (mtime) *mtime = st.st_mtim;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Copies through a temporary file renamed over the target, with the source's
// modification time, so a copy cut short never looks like a current one.
bool CopyWithTime(const std::string& from, const std::string& to, const struct timespec& mtime) {
  std::string temp = to + ".copy";
  std::error_code ec;
  std::filesystem::copy_file(from, temp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::remove(temp.c_str());
    return false;
  }
  // The copy must be on the disk before it takes the name: after a power cut an empty copy carrying the
  // source's time would pass for a current one.
  int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
  bool flushed = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  if (!flushed) {
    std::remove(temp.c_str());
    return false;
  }
  struct timespec times[2] = {mtime, mtime};
  utimensat(AT_FDCWD, temp.c_str(), times, 0);
  if (std::rename(temp.c_str(), to.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool ReadFlag(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  int c = std::fgetc(f);
  std::fclose(f);
  return c == '1';
}

}  // namespace

std::string CleanCacheLine(std::string line) {
  size_t cut = line.find(';');
  if (cut != std::string::npos) line.resize(cut);
  cut = line.find("//");
  if (cut != std::string::npos) line.resize(cut);
  size_t begin = 0, end = line.size();
  while (begin < end && (unsigned char)line[begin] <= 32) ++begin;
  while (end > begin && (unsigned char)line[end - 1] <= 32) --end;
  return line.substr(begin, end - begin);
}

std::vector<std::string> ReadCacheFileLines(int max_lines) {
  std::vector<std::string> lines;
  FILE* f = OpenNoCase("fastread.inf", "r");
  if (!f) f = OpenNoCase("fastread.txt", "r");
  if (!f) return lines;
  char buf[512];  // lines of up to 511 bytes; a longer one reads as several
  while (int(lines.size()) < max_lines && std::fgets(buf, sizeof buf, f)) {
    std::string line = CleanCacheLine(buf);
    if (!line.empty()) lines.push_back(line);
  }
  std::fclose(f);
  return lines;
}

bool CacheDirectoryUsable(const CacheDriveFacts& facts) {
  return !facts.same_device && (facts.game_read_only || facts.game_removable);
}

CacheDriveFacts QueryCacheDriveFacts(const std::string& game_dir, const std::string& cache_dir) {
  CacheDriveFacts facts{true, false, false};
  struct stat game, cache;
  if (stat(game_dir.c_str(), &game) != 0 || stat(cache_dir.c_str(), &cache) != 0) return facts;
  facts.same_device = game.st_dev == cache.st_dev;
  struct statvfs vfs;
  if (statvfs(game_dir.c_str(), &vfs) == 0) facts.game_read_only = (vfs.f_flag & ST_RDONLY) != 0;
  // The block device of a partition has its disk's flag one level up.
  std::string sys = "/sys/dev/block/" + std::to_string(major(game.st_dev)) + ":" + std::to_string(minor(game.st_dev));
  facts.game_removable = ReadFlag(sys + "/removable") || ReadFlag(sys + "/../removable");
  return facts;
}

std::string ApplyHardDiskCache() {
  std::vector<std::string> lines = ReadCacheFileLines(1);
  if (lines.empty()) return {};
  const std::string& text = lines[0];
  std::string host = HostPath(text);
  std::error_code ec;
  std::filesystem::create_directories(host + "/savedata", ec);
  char cwd[4096];
  std::string game = getcwd(cwd, sizeof cwd) ? cwd : ".";
  if (CacheDirectoryUsable(QueryCacheDriveFacts(game, host))) {
    SetCacheDirectory(text);
    SetBasePrefix(text);
  }
  return text;
}

void CacheArchiveCopy(const char* name) {
  Guard guard(Lock());
  State& s = GetState();
  if (s.cache_dir.empty() || !name || !*name) return;
  std::string file = HostPath(name) + ".arc";
  std::string source = ResolveNoCase(file);
  if (source.empty()) source = file;
  std::string target = s.cache_dir + "/" + file;
  if (s.discard_cache) std::remove(target.c_str());

  static const std::string kLost = Cp932Text("[%s]のオリジナルファイルが開けません。キャッシュを消去します");
  static const std::string kNew = Cp932Text("[%s]が新規に作成されました。キャッシュします");
  static const std::string kUpdated = Cp932Text("[%s]が更新されました。キャッシュします");

  FILE* f = nullptr;
  for (int attempt = 1;; ++attempt) {
    f = std::fopen(source.c_str(), "rb");
    if (f) break;
    if (!Exists(target)) return;  // nothing to cache and nothing stale
    if (attempt == 21) {
      NoticeBox(FormatText(kLost.c_str(), name));
      std::remove(target.c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  struct stat st;
  bool timed = fstat(fileno(f), &st) == 0;
  std::fclose(f);
  if (!timed) return;
  uint64_t source_time = WindowsFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  uint64_t target_time = 0;
  if (!FileTime(target, target_time)) {
    NoticeBox(FormatText(kNew.c_str(), name));
  } else {
    // A quarter of a millisecond of slack: copies keep their source's time,
    // and some file systems store it more coarsely.
    if (source_time <= target_time + 2500) return;
    NoticeBox(FormatText(kUpdated.c_str(), name));
  }
  CopyWithTime(source, target, st.st_mtim);
}

}  // namespace vk
