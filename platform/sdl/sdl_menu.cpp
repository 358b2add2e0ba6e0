// The menu bar of the sdl backend: the shell's menu drawn with Dear ImGui above the game picture.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "core/text.h"
#include "platform/sdl/imgui_backends/imgui_impl_sdl.h"
#include "platform/sdl/imgui_backends/imgui_impl_sdlrenderer.h"
#include "platform/sdl/sdl_box.h"

namespace vk::platform {
namespace {

// "ロード(&O)\tF3" -> label "ロード(O)" and shortcut "F3" (UTF-8); "&&" is a plain '&'.
void SplitText(const std::string& cp932, std::string* label, std::string* shortcut) {
  std::string utf8 = Cp932ToUtf8(cp932);
  std::string tail;
  size_t tab = utf8.find('\t');
  if (tab != std::string::npos) {
    tail = utf8.substr(tab + 1);
    utf8.resize(tab);
  }
  label->clear();
  for (size_t k = 0; k < utf8.size(); ++k) {
    if (utf8[k] == '&') {
      if (k + 1 < utf8.size() && utf8[k + 1] == '&') label->push_back('&'), ++k;
      continue;
    }
    label->push_back(utf8[k]);
  }
  *shortcut = tail;
}

bool g_open_first = false;  // the next frame opens the bar's first menu (the keyboard asked for it)

void DrawItems(const std::vector<MenuEntry>& items, int* chosen) {
  for (size_t k = 0; k < items.size(); ++k) {
    const MenuEntry& e = items[k];
    if (e.separator) {
      ImGui::Separator();
      continue;
    }
    std::string label, shortcut;
    SplitText(e.text, &label, &shortcut);
    ImGui::PushID(int(k));
    if (e.id == 0) {
      if (g_open_first && e.enabled) {
        g_open_first = false;
        ImGui::OpenPopup(label.c_str());
      }
      if (ImGui::BeginMenu(label.c_str(), e.enabled)) {
        DrawItems(e.items, chosen);
        ImGui::EndMenu();
      }
    } else if (ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), e.checked, e.enabled)) {
      *chosen = e.id;
    }
    ImGui::PopID();
  }
}

}  // namespace

int MenuBarHeight() {
  if (!ImGui::GetCurrentContext()) return 0;
  ImGuiIO& io = ImGui::GetIO();
  // The font's size is known from its configuration before the atlas is first built.
  float font = io.Fonts->ConfigData.empty() ? 13.0f : io.Fonts->ConfigData[0].SizePixels;
  return int(font + 2 * ImGui::GetStyle().FramePadding.y + 0.5f);
}

bool MenuBarOpen() {
  return ImGui::GetCurrentContext() && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
}

void OpenFirstMenu() { g_open_first = true; }

void CloseMenuBar() {
  if (ImGui::GetCurrentContext() && MenuBarOpen()) ImGui::ClosePopupToLevel(0, true);
}

void DrawMenuBarFrame(const std::vector<MenuEntry>& bar, int* chosen, const std::string* status, int status_h) {
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  *chosen = 0;
  if (!bar.empty()) DrawMenuBarItems(bar, chosen);
  if (status) DrawStatusBand(*status, status_h);
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

void DrawStatusBand(const std::string& utf8, int status_h) {
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, io.DisplaySize.y - float(status_h)), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, float(status_h)), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 2));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_MenuBarBg));
  ImGuiWindowFlags f = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs |
                       ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("##velkan_status", nullptr, f)) ImGui::TextUnformatted(utf8.c_str());
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

void DrawMenuBarItems(const std::vector<MenuEntry>& bar, int* chosen) {
  *chosen = 0;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  if (ImGui::BeginMainMenuBar()) {
    // A bar wider than the window gets smaller letters, so every title stays reachable. The
    // titles are measured at full size each frame (the window keeps its scale between frames).
    ImGui::SetWindowFontScale(1.0f);
    float text = 0, gaps = 0;
    for (const MenuEntry& e : bar) {
      std::string label, shortcut;
      SplitText(e.text, &label, &shortcut);
      text += ImGui::CalcTextSize(label.c_str()).x;
      gaps += ImGui::GetStyle().ItemSpacing.x * 2;
    }
    float room = ImGui::GetWindowWidth() - 24 - gaps;
    if (text > room && text > 0) ImGui::SetWindowFontScale(std::max(0.6f, room / text));
    for (size_t k = 0; k < bar.size(); ++k) {
      const MenuEntry& e = bar[k];
      if (e.right) {
        std::string label, shortcut;
        SplitText(e.text, &label, &shortcut);
        float w = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().ItemSpacing.x * 2;
        float x = ImGui::GetWindowWidth() - w;
        if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
      }
      std::vector<MenuEntry> one(1, e);
      ImGui::PushID(int(k));
      DrawItems(one, chosen);
      ImGui::PopID();
    }
    ImGui::EndMainMenuBar();
  }
  g_open_first = false;  // a bar without an enabled menu opens none
  ImGui::PopStyleVar(2);
}

}  // namespace vk::platform
