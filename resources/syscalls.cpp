// The system calls archive_mount and archive_release: mounting and releasing a name while the game runs.
#include "core/syscall.h"
#include "resources/mount.h"

namespace vk {

namespace {

constexpr uint32_t kArchiveMount = 0x4FAC462C;
constexpr uint32_t kArchiveRelease = 0xF4BB403D;

// data9 from "data9.arc" or "x\data9.arc"; the mount decides between archive and folder.
void ArchiveMount(int argc) {
  std::string name = MountNameOf(ArgText(0));
  if (!name.empty()) MountResource(name.c_str(), false);
  ReturnInt(0);
}

void ArchiveRelease(int argc) {
  std::string name = MountNameOf(ArgText(0));
  if (!name.empty()) ReleaseMount(name.c_str());
  ReturnInt(0);
}

}  // namespace

void RegisterResourceSystemCalls() {
  RegisterSystemCall(kArchiveMount, ArchiveMount);
  RegisterSystemCall(kArchiveRelease, ArchiveRelease);
}

}  // namespace vk
