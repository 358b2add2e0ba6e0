// The menu bar and the status bar kept for the backends: the shell describes them, the sdl backend draws them.
#include "platform/platform.h"

namespace vk::platform {
namespace {
std::vector<MenuEntry> g_bar;
uint64_t g_revision = 0;
bool g_status_shown = false;
std::string g_status_text;
uint64_t g_status_revision = 0;
}  // namespace

void SetMenuBar(const std::vector<MenuEntry>& bar) {
  g_bar = bar;
  ++g_revision;
}
const std::vector<MenuEntry>& MenuBar() { return g_bar; }
uint64_t MenuBarRevision() { return g_revision; }

void SetStatusBar(bool shown) {
  if (shown == g_status_shown) return;
  g_status_shown = shown;
  ++g_status_revision;
}
bool StatusBarShown() { return g_status_shown; }
void SetStatusText(const std::string& text) {
  if (text == g_status_text) return;
  g_status_text = text;
  ++g_status_revision;
}
const std::string& StatusText() { return g_status_text; }
uint64_t StatusBarRevision() { return g_status_revision; }

}  // namespace vk::platform
