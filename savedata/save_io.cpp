// File access of the save data: text fields, host paths, the savedata folder and writes that never leave a half-written
// file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/hooks.h"
#include "core/report.h"
#include "core/text.h"
#include "resources/mount.h"
#include "savedata/savedata.h"

namespace vk {

std::string GetTextField(const uint8_t* p, size_t size) {
  size_t n = 0;
  while (n < size && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void PutTextField(uint8_t* p, size_t size, std::string_view text) {
  std::memset(p, 0, size);
  if (size == 0) return;
  std::string t(text.substr(0, text.find('\0')));
  CutText(&t, size - 1);
  std::memcpy(p, t.data(), t.size());
}

std::string HostPath(const std::string& engine_path) {
  // The resource files' own conversion: CP932 names become the UTF-8 names of the disk.
  return HostPath(std::string_view(engine_path));
}

bool EnsureSaveFolder() {
  std::string dir = HostPath(DataPath("savedata"));
  if (::mkdir(dir.c_str(), 0755) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}
}  // namespace

bool WriteFileAtomically(const std::string& host_path, const std::vector<uint8_t>& bytes) {
  std::string temp = host_path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  // The data must be on the disk before the name points at it; otherwise a
  // crash after the rename could leave an empty file in place of the old one.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), host_path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolderOf(host_path);
  return true;
}

bool ReadWholeFile(const std::string& host_path, std::vector<uint8_t>* out, size_t max_size) {
  out->clear();
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > max_size) {
    ::close(fd);
    return false;
  }
  out->resize(size_t(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = ::read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  out->resize(got);  // a file that shrank while being read is judged by what was read
  return true;
}

bool LoadSaveDisabled() { return Hooks().setting_int && Hooks().setting_int("LOADSAVEDISABLE", 0) == 1; }

}  // namespace vk
