// Opening the engine settings file through the resource layer.
#include "resources/resource.h"
#include "shell/settings.h"

namespace vk {

void ReadSettingsFile(const char* name) {
  FILE* f = Ffopen(name, "r");
  if (!f) return;
  // An archive entry ends before the archive does: read no more than its size.
  ReadSettingsStream(f, ResourceSize(name));
  std::fclose(f);
}

}  // namespace vk
