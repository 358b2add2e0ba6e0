// Tests of the window's menu bar drawn with ImGui: a bar too wide for the window keeps one size.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "platform/sdl/sdl_box.h"

namespace vk::platform {
namespace {

// The bar's font scale frame after frame, in a window narrower than its titles. The scale must
// settle at once: a bar that shrinks one frame and grows the next flickers, and a menu opened
// from it is sized for the one letter size and drawn in the other, so its last items are cut off.
TEST(MenuBarTest, BarTooWideForTheWindowKeepsOneLetterSize) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  unsigned char* pixels;
  int tw, th;
  io.Fonts->AddFontDefault();
  io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
  io.DeltaTime = 1.0f / 60;
  std::vector<MenuEntry> bar;
  for (const char* t : {"File/Settings(&F)", "Screen(&S)", "Auto play\tF6", "Skip read(F7)", "Skip all(F8)"}) {
    MenuEntry e;
    e.text = t;
    MenuEntry item;
    item.id = 100 + int(bar.size());
    item.text = "Item";
    e.items.push_back(item);
    bar.push_back(e);
  }
  bar.back().right = true;
  // Widths around the bar's own: a little narrower, a lot narrower, and wide enough.
  for (float width : {360.0f, 357.3f, 351.9f, 300.0f, 250.0f, 211.7f, 1000.0f}) {
    io.DisplaySize = ImVec2(width, 200);
    std::vector<float> scales;
    for (int frame = 0; frame < 6; ++frame) {
      ImGui::NewFrame();
      int chosen = 0;
      DrawMenuBarItems(bar, &chosen);
      ImGuiWindow* w = ImGui::FindWindowByName("##MainMenuBar");
      ASSERT_NE(w, nullptr);
      scales.push_back(w->FontWindowScale);
      ImGui::Render();
    }
    for (int frame = 1; frame < 6; ++frame) EXPECT_EQ(scales[frame], scales[0]) << "width " << width << " frame " << frame;
    if (width >= 1000) EXPECT_EQ(scales[0], 1.0f);
    if (width <= 300) EXPECT_LT(scales[0], 1.0f) << "width " << width;
  }
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vk::platform
