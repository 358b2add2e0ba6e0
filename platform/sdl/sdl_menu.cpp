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

namespace {
std::vector<MenuBarTitle> g_titles_shown;
}  // namespace

const std::vector<MenuBarTitle>& MenuBarTitlesShown() { return g_titles_shown; }

void DrawMenuBarItems(const std::vector<MenuEntry>& bar, int* chosen) {
  *chosen = 0;
  g_titles_shown.clear();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 6));
  if (ImGui::BeginMainMenuBar()) {
    // A bar wider than the window gets smaller letters, so every title stays reachable. The
    // titles are measured at full size each frame (the window keeps its scale between frames).
    ImGui::SetWindowFontScale(1.0f);
    const float gap = ImGui::GetStyle().ItemSpacing.x * 2;
    std::vector<std::string> labels(bar.size());
    float text = 0;
    for (size_t k = 0; k < bar.size(); ++k) {
      std::string shortcut;
      SplitText(bar[k].text, &labels[k], &shortcut);
      text += ImGui::CalcTextSize(labels[k].c_str()).x;
    }
    const float width = ImGui::GetWindowWidth();
    float room = width - 24 - gap * float(bar.size());
    float scale = 1.0f;
    if (text > room && text > 0) scale = std::max(0.6f, room / text);
    ImGui::SetWindowFontScale(scale);
    // Titles that do not fit even in the smallest letters go into a last menu, "≫", so that none
    // falls off the window's edge; a title kept at the right edge (Help) keeps its place there.
    auto width_of = [&](const std::string& label) { return ImGui::CalcTextSize(label.c_str()).x + gap; };
    std::vector<size_t> shown, folded;
    float right_w = 0;
    for (size_t k = 0; k < bar.size(); ++k)
      if (bar[k].right) right_w += width_of(labels[k]);
    const std::string more_label = "\xe2\x89\xab";  // ≫ (UTF-8; the entry's text is CP932)
    float used = 8, all = 8;
    for (size_t k = 0; k < bar.size(); ++k)
      if (!bar[k].right) all += width_of(labels[k]);
    bool fold = all + right_w > width;
    for (size_t k = 0; k < bar.size(); ++k) {
      if (bar[k].right) continue;
      float w = width_of(labels[k]);
      if (!fold || (folded.empty() && used + w + width_of(more_label) + right_w <= width))
        shown.push_back(k), used += w;
      else
        folded.push_back(k);
    }
    auto draw_one = [&](size_t k) {
      std::vector<MenuEntry> one(1, bar[k]);
      ImGui::PushID(int(k));
      float x = ImGui::GetCursorPosX();
      DrawItems(one, chosen);
      g_titles_shown.push_back({labels[k], x, ImGui::GetItemRectMax().x});
      ImGui::PopID();
    };
    for (size_t k : shown) draw_one(k);
    if (!folded.empty()) {
      std::vector<MenuEntry> more(1);
      more[0].text = Utf8ToCp932(more_label);
      for (size_t k : folded) more[0].items.push_back(bar[k]);
      ImGui::PushID("more");
      float x = ImGui::GetCursorPosX();
      DrawItems(more, chosen);
      g_titles_shown.push_back({more_label, x, ImGui::GetItemRectMax().x});
      ImGui::PopID();
    }
    for (size_t k = 0; k < bar.size(); ++k) {
      if (!bar[k].right) continue;
      float x = width - width_of(labels[k]);
      if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
      draw_one(k);
    }
    ImGui::EndMainMenuBar();
  }
  g_open_first = false;  // a bar without an enabled menu opens none
  ImGui::PopStyleVar(2);
}

}  // namespace vk::platform
