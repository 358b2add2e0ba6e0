// The menu bar kept for the backends: the shell describes it, the sdl backend draws it.
#include "platform/platform.h"

namespace vk::platform {
namespace {
std::vector<MenuEntry> g_bar;
uint64_t g_revision = 0;
}  // namespace

void SetMenuBar(const std::vector<MenuEntry>& bar) {
  g_bar = bar;
  ++g_revision;
}
const std::vector<MenuEntry>& MenuBar() { return g_bar; }
uint64_t MenuBarRevision() { return g_revision; }

}  // namespace vk::platform
