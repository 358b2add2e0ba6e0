// File access of the save data: text fields, host paths and the savedata folder.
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
  if (::mkdir(dir.c_str(), 0755) == 0) {
    // The new folder's name is flushed with its parent, so that the first save in it survives a power cut.
    size_t slash = dir.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return true;
  }
  struct stat st;
  return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool LoadSaveDisabled() { return Hooks().setting_int && Hooks().setting_int("LOADSAVEDISABLE", 0) == 1; }

}  // namespace vk
