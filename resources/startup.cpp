// The start-up mount sequence: the update and fastdata families first, then the game's own families.
#include "core/report.h"
#include "resources/internal.h"

namespace vk {

namespace {

struct Family {
  const char* name;
  int phase;
  bool sound_only;
  bool cache_copy;
};
// Each family counts down from 12 to 1 and ends with the bare name, so higher
// numbers override lower ones and every numbered member overrides the bare one.
constexpr Family kFamilies[] = {
    {"update", 1, false, false}, {"fastdata", 1, false, false}, {"scenario", 2, false, false},
    {"data", 2, false, true},    {"slowdata", 2, false, true},  {"stream", 2, true, true},
    {"voice", 2, true, true},
};

std::vector<std::string> Members(const char* family) {
  std::vector<std::string> names;
  for (int i = 12; i >= 1; --i) names.push_back(family + std::to_string(i));
  names.push_back(family);
  return names;
}

}  // namespace

std::vector<std::string> StartupMountNames(int phase) {
  std::vector<std::string> names;
  for (auto& f : kFamilies)
    if (f.phase == phase)
      for (auto& n : Members(f.name)) names.push_back(n);
  return names;
}

bool MountStartupPhaseA() {
  bool folder = false;
  for (auto& f : kFamilies)
    if (f.phase == 1)
      for (auto& n : Members(f.name))
        if (MountResource(n.c_str(), f.sound_only) == 0) folder = true;
  return folder;
}

RunMode RunModeFromPhaseA(bool folder_mounted) { return folder_mounted ? RunMode::Development : RunMode::Release; }

void MountStartupPhaseB() {
  for (auto& f : kFamilies)
    if (f.phase == 2)
      for (auto& n : Members(f.name)) {
        if (f.cache_copy) CacheArchiveCopy(n.c_str());
        MountResource(n.c_str(), f.sound_only);
      }
}

}  // namespace vk
