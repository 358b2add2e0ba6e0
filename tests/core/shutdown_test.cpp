// The orderly and the emergency shutdown: their steps in order, seen through the seams the
// subsystems fill. Each case runs in a child process, since a shutdown happens once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/hooks.h"
#include "core/report.h"
#include "core/startup.h"
#include "shell/settings.h"

namespace vk {
namespace {

std::string g_steps;

void Note(const char* step) { g_steps += std::string(step) + " "; }

// Fills every shutdown seam with a recorder, shuts down and writes the steps to stderr.
[[noreturn]] void ShutDownAndTell(bool emergency) {
  SetUserStoreRoot(std::string(VK_BUILD_DIR) + "/test-config/shutdown");
  SetRunMode(RunMode::Release);
  EngineHooks& h = Hooks();
  h = EngineHooks{};
  h.store_data = [] { Note("store"); };
  h.store_glyph_cache = [] { Note("glyphs"); };
  h.reset_sound = [] { Note("sound"); };
  h.free_thumbnail = [] { Note("thumbnail"); };
  h.free_save_snapshot = [] { Note("snapshots"); };
  h.release_sprites = [] { Note("sprites"); };
  h.remove_fonts = [] { Note("fonts"); };
  h.save_window_settings = [] { Note("window"); };
  h.leave_fullscreen = [] { Note("fullscreen"); };
  if (emergency) EmergencyShutdown();
  else Shutdown();
  std::fprintf(stderr, "[%s]\n", g_steps.c_str());
  std::fflush(stderr);
  _exit(0);
}

TEST(ShutdownDeathTest, StepsInOrder) {
  struct Case {
    bool emergency;
    const char* steps;
  } cases[] = {
      // The data is stored and the sounds are reset before anything is freed; the window's values
      // are written just before full-screen mode is left.
      {false, "\\[store glyphs sound thumbnail snapshots sprites fonts window fullscreen \\]"},
      // The emergency shutdown leaves out the window's values.
      {true, "\\[store glyphs sound thumbnail snapshots sprites fonts fullscreen \\]"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(ShutDownAndTell(c.emergency), ::testing::ExitedWithCode(0), c.steps) << "emergency " << c.emergency;
}

}  // namespace
}  // namespace vk
