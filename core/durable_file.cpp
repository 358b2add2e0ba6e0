// Whole-file replacement through a flushed temporary file and a rename, checked appends and reads.
#include "core/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace vk {
namespace {

std::atomic<int> g_steps{0};
std::atomic<int> g_fault_step{0};
std::atomic<int> g_fault_error{0};
std::atomic<bool> g_fault_short{false};

// Counts one step; 0 to go ahead, or the errno it must fail with. A short transfer only shrinks *size.
int Step(size_t* size = nullptr) {
  int n = ++g_steps;
  int at = g_fault_step.load();
  if (at == 0 || n != at) return 0;
  g_fault_step = 0;
  if (g_fault_short) {
    if (size && *size > 1) *size /= 2;
    // A disk that fills up takes part of a write and refuses the next step.
    g_fault_short = false;
    if (g_fault_error.load() != 0) g_fault_step = n + 1;
    return 0;
  }
  return g_fault_error.load();
}

std::string Cause(const char* step, const std::string& path, int error) {
  return std::string(step) + " " + path + ": " + std::strerror(error);
}

void Fail(std::string* why, const char* step, const std::string& path, int error) {
  if (why) *why = Cause(step, path, error);
}

// Large files go out in pieces, so that each piece is a step of its own.
constexpr size_t kPiece = size_t(1) << 18;

bool WriteAll(int fd, const uint8_t* data, size_t size, int* error) {
  while (size > 0) {
    size_t want = size < kPiece ? size : kPiece;
    int e = Step(&want);
    if (e != 0) {
      *error = e;
      return false;
    }
    ssize_t n = ::write(fd, data, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Closes the descriptor in every case; 0, or the error the close reported. An interrupted close has still
// released the descriptor, and the data was flushed before it, so it counts as done.
int CloseStep(int fd) {
  int e = Step();
  if (e != 0) {
    ::close(fd);
    return e;
  }
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return 0;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string TemporaryFileFor(const std::string& host_path) { return host_path + ".tmp"; }

bool WriteFileAtomically(const std::string& host_path, const void* data, size_t size, std::string* why,
                         mode_t mode) {
  const std::string temp = TemporaryFileFor(host_path);
  struct stat old;
  if (::stat(host_path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
  int e = Step();
  // A leftover of a crash goes first, so that the temporary is always a new file of this process with the
  // wanted permissions; O_EXCL then refuses anything (a link, a folder) that could not be taken away.
  if (e == 0) ::unlink(temp.c_str());
  int fd = e ? -1 : ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    Fail(why, "create", temp, e ? e : errno);
    return false;
  }
  const char* failed = nullptr;
  if (!WriteAll(fd, static_cast<const uint8_t*>(data), size, &e)) failed = "write";
  // The data must be on the disk before the name points at it; otherwise a crash after the rename could
  // leave an empty file in place of the old one. After a failed flush the written pages cannot be trusted
  // (the kernel may have dropped them), so a retry always starts again from a new temporary.
  if (!failed) {
    e = Step();
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (e != 0) failed = "flush";
  }
  if (int ce = CloseStep(fd); ce != 0 && !failed) {
    // A delayed write error (a full disk on a network file system) shows up only here.
    failed = "close";
    e = ce;
  }
  if (!failed) {
    e = Step();
    if (e == 0 && ::rename(temp.c_str(), host_path.c_str()) != 0) e = errno;
    if (e != 0) failed = "rename";
  }
  if (failed) {
    Fail(why, failed, std::strcmp(failed, "rename") == 0 ? host_path : temp, e);
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself lives in the folder: until the folder is flushed a crash may bring the old name back.
  const std::string folder = FolderOf(host_path);
  e = Step();
  int dfd = e ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    Fail(why, "open folder", folder, e ? e : errno);
    return false;
  }
  e = Step();
  if (e == 0 && ::fsync(dfd) != 0) e = errno;
  ::close(dfd);
  if (e != 0) {
    Fail(why, "flush folder", folder, e);
    return false;
  }
  return true;
}

std::string DamagedCopyName(const std::string& host_path, int k) {
  return host_path + ".bad" + (k == 0 ? std::string() : std::to_string(k));
}

bool KeepDamagedCopy(const std::string& host_path, const std::vector<uint8_t>& bytes, std::string* why) {
  int free_at = -1;
  for (int k = 0; k < kDamagedCopies; ++k) {
    const std::string name = DamagedCopyName(host_path, k);
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) {
      if (free_at < 0) free_at = k;
      continue;
    }
    // The same damage seen at another start is kept once.
    if (S_ISREG(st.st_mode) && uint64_t(st.st_size) == bytes.size()) {
      std::vector<uint8_t> kept;
      if (ReadFileBytes(name, &kept, bytes.size()) == ReadResult::Read && kept == bytes) return true;
    }
  }
  if (free_at < 0) {
    // All taken: the oldest makes room.
    free_at = kDamagedCopies - 1;
    const std::string last = DamagedCopyName(host_path, free_at);
    int e = Step();
    if (e == 0 && ::unlink(last.c_str()) != 0) e = errno;
    if (e != 0) {
      Fail(why, "remove", last, e);
      return false;
    }
  }
  // Each older copy moves up by one, up to the first free number; the newest is always NAME.bad.
  for (int k = free_at; k > 0; --k) {
    const std::string from = DamagedCopyName(host_path, k - 1), to = DamagedCopyName(host_path, k);
    int e = Step();
    if (e == 0 && ::rename(from.c_str(), to.c_str()) != 0) e = errno;
    if (e != 0) {
      Fail(why, "rename", from, e);
      return false;
    }
  }
  return WriteFileAtomically(DamagedCopyName(host_path, 0), bytes, why);
}

bool AppendToFile(const std::string& host_path, const void* data, size_t size, std::string* why) {
  int e = Step();
  int fd = e ? -1 : ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    Fail(why, "open", host_path, e ? e : errno);
    return false;
  }
  struct stat st;
  off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
  bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), size, &e);
  if (!ok) {
    Fail(why, "write", host_path, e);
    if (before >= 0 && ::ftruncate(fd, before) != 0) {
      // Nothing more can be done: the next piece starts after what did get written.
    }
  }
  if (int ce = CloseStep(fd); ce != 0) {
    if (ok) Fail(why, "close", host_path, ce);
    ok = false;
  }
  return ok;
}

std::string UnreadableReason(const std::string& host_path) {
  struct stat st;
  if (::stat(host_path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "a folder, not a file";
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

ReadResult ReadFileBytes(const std::string& host_path, std::vector<uint8_t>* out, size_t max_size,
                         std::string* why) {
  out->clear();
  int e = Step();
  // O_NONBLOCK: a pipe put under the file's name cannot stall the engine.
  int fd = e ? -1 : ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (!e) e = errno;
    Fail(why, "open", host_path, e);
    return e == ENOENT || e == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
  }
  struct stat st;
  const char* refused = nullptr;
  if (::fstat(fd, &st) != 0)
    refused = ": cannot be examined";
  else if (!S_ISREG(st.st_mode))
    refused = ": not a plain file";
  else if (uint64_t(st.st_size) > max_size)
    refused = ": larger than the engine reads";
  if (refused) {
    if (why) *why = host_path + refused;
    ::close(fd);
    return ReadResult::Failed;
  }
  out->resize(size_t(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    size_t want = out->size() - got;
    if (want > kPiece) want = kPiece;
    e = Step(&want);
    ssize_t n = e ? -1 : ::read(fd, out->data() + got, want);
    if (n < 0 && !e && errno == EINTR) continue;
    if (n < 0) {
      Fail(why, "read", host_path, e ? e : errno);
      ::close(fd);
      out->clear();
      return ReadResult::Failed;
    }
    if (n == 0) break;  // the file shrank while being read: it is judged by what was there
    got += size_t(n);
  }
  ::close(fd);
  out->resize(got);
  return ReadResult::Read;
}

void InjectFileFault(int step, int error, bool short_transfer) {
  g_fault_error = error;
  g_fault_short = short_transfer;
  g_steps = 0;
  g_fault_step = step;
}

void ClearFileFault() {
  g_fault_step = 0;
  g_steps = 0;
}

int FileStepsTaken() { return g_steps.load(); }

}  // namespace vk
