// Fuzz target (model-based): the bytes are a run of damages kept aside, gaps made among the copies and disk faults; the copies on disk must stay what a simple list says they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/durable_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Slot k holds NAME.bad (k = 0) ... NAME.bad9; a slot without a file is absent.
struct Slot {
  bool present = false;
  Bytes bytes;
};
using Copies = std::vector<Slot>;

std::string Folder() {
  // In memory where the machine has it: the writer flushes every file and folder.
  static const std::string dir = [] {
    char tmpl[] = "/dev/shm/vk_fuzz_bad_XXXXXX";
    char tmpl2[] = "/tmp/vk_fuzz_bad_XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    if (!d) d = ::mkdtemp(tmpl2);
    if (!d) std::abort();
    return std::string(d);
  }();
  return dir;
}

Copies ReadCopies(const std::string& path) {
  Copies c(vk::kDamagedCopies);
  for (int k = 0; k < vk::kDamagedCopies; ++k) {
    std::vector<uint8_t> b;
    if (vk::ReadFileBytes(vk::DamagedCopyName(path, k), &b, 1 << 20) == vk::ReadResult::Read) c[size_t(k)] = {true, b};
  }
  return c;
}

// What keeping a copy does when nothing fails.
void Keep(Copies& c, const Bytes& b) {
  for (const Slot& s : c)
    if (s.present && s.bytes == b) return;
  size_t free_at = c.size() - 1;
  for (size_t k = 0; k < c.size(); ++k)
    if (!c[k].present) {
      free_at = k;
      break;
    }
  for (size_t k = free_at; k > 0; --k) c[k] = c[k - 1];
  c[0] = {true, b};
}

void Show(const char* what, const Copies& c) {
  std::fprintf(stderr, "%s:", what);
  for (const Slot& s : c) {
    if (!s.present) {
      std::fprintf(stderr, " -");
      continue;
    }
    std::fprintf(stderr, " [");
    for (uint8_t x : s.bytes) std::fprintf(stderr, "%02x", x);
    std::fprintf(stderr, "]");
  }
  std::fprintf(stderr, "\n");
}

[[noreturn]] void Fail(const char* why, const Copies& before, const Copies& model, const Copies& disk) {
  std::fprintf(stderr, "%s\n", why);
  Show("before", before);
  Show("model", model);
  Show("disk", disk);
  __builtin_trap();
}

size_t Count(const Copies& c) {
  return size_t(std::count_if(c.begin(), c.end(), [](const Slot& s) { return s.present; }));
}
bool Holds(const Copies& c, const Bytes& b) {
  return std::any_of(c.begin(), c.end(), [&](const Slot& s) { return s.present && s.bytes == b; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  const std::string path = Folder() + "/velkan_system.mss";
  for (int k = 0; k < vk::kDamagedCopies + 2; ++k) ::unlink(vk::DamagedCopyName(path, k).c_str());
  ::unlink(vk::TemporaryFileFor(vk::DamagedCopyName(path, 0)).c_str());
  vk::ClearFileFault();

  Copies model(vk::kDamagedCopies);
  size_t at = 0;
  auto next = [&]() -> unsigned { return at < size ? data[at++] : 0; };
  while (at < size) {
    unsigned op = next();
    switch (op % 4) {
      case 0:
      case 1: {  // a damage: a few bytes from a small set, so that the same damage comes again
        unsigned n = (op >> 2) % 4;
        Bytes b(n, uint8_t(next() % 5));
        Copies before = model;
        if (!vk::KeepDamagedCopy(path, b)) Fail("keeping a copy failed with no fault", before, model, ReadCopies(path));
        Keep(model, b);
        Copies disk = ReadCopies(path);
        for (size_t k = 0; k < model.size(); ++k)
          if (disk[k].present != model[k].present || disk[k].bytes != model[k].bytes)
            Fail("the copies are not what the list says", before, model, disk);
        break;
      }
      case 2: {  // a gap: a copy removed by hand
        size_t k = next() % vk::kDamagedCopies;
        ::unlink(vk::DamagedCopyName(path, int(k)).c_str());
        model[k] = Slot{};
        break;
      }
      default: {  // a damage kept while one step of the disk fails
        int step = 1 + int(next() % 16);
        int error = (op >> 2) % 2 ? ENOSPC : EIO;
        bool short_transfer = (op >> 3) % 2;
        Bytes b((op >> 4) % 4, uint8_t(next() % 5));
        Copies before = model;
        vk::InjectFileFault(step, error, short_transfer);
        bool ok = vk::KeepDamagedCopy(path, b);
        bool fired = vk::FileStepsTaken() >= step;
        vk::ClearFileFault();
        Copies disk = ReadCopies(path);
        if (!fired) {
          if (!ok) Fail("failed with no fault fired", before, model, disk);
          Keep(model, b);
          for (size_t k = 0; k < model.size(); ++k)
            if (disk[k].present != model[k].present || disk[k].bytes != model[k].bytes)
              Fail("the copies are not what the list says", before, model, disk);
          break;
        }
        // After a failed step: every older copy is still there (perhaps under the next
        // number), except the oldest when all ten were taken; never more than ten; no
        // temporary left behind; and a success leaves new bytes as the newest.
        bool full = Count(before) == size_t(vk::kDamagedCopies);
        for (size_t k = 0; k < before.size(); ++k)
          if (before[k].present && !(full && k + 1 == before.size()) && !Holds(disk, before[k].bytes))
            Fail("an older copy was lost", before, model, disk);
        if (ok && !Holds(before, b) && (!disk[0].present || disk[0].bytes != b))
          Fail("a success did not keep the newest as NAME.bad", before, model, disk);
        struct stat st;
        if (::lstat(vk::TemporaryFileFor(vk::DamagedCopyName(path, 0)).c_str(), &st) == 0 && ok)
          Fail("a temporary was left after a success", before, model, disk);
        if (::lstat(vk::DamagedCopyName(path, vk::kDamagedCopies).c_str(), &st) == 0)
          Fail("an eleventh copy", before, model, disk);
        model = disk;
        break;
      }
    }
  }
  return 0;
}
