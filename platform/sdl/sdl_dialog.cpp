// Dialogs of the sdl backend: the described controls drawn with Dear ImGui in a nested loop over the game picture.
#include <imgui.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "core/text.h"
#include "platform/backend_base.h"
#include "platform/dialog.h"
#include "platform/letterbox.h"
#include "platform/sdl/imgui_backends/imgui_impl_sdl.h"
#include "platform/sdl/imgui_backends/imgui_impl_sdlrenderer.h"
#include "platform/sdl/sdl_box.h"

namespace vk::platform {
namespace {

// "保存(&S)" -> "保存(S)" in UTF-8; "&&" is a plain '&'.
std::string Label(const std::string& cp932) {
  std::string utf8 = Cp932ToUtf8(cp932), out;
  for (size_t k = 0; k < utf8.size(); ++k) {
    if (utf8[k] == '&') {
      if (k + 1 < utf8.size() && utf8[k + 1] == '&') out.push_back('&'), ++k;
      continue;
    }
    out.push_back(utf8[k]);
  }
  return out;
}

size_t Cp932Size(const char* utf8) { return Utf8ToCp932(utf8).size(); }

struct EditState {
  std::string utf8;     // what ImGui edits
  std::string seen;     // the control's text (CP932) that utf8 was made from
  int max_bytes = 0;
};

struct PictureState {
  SDL_Texture* texture = nullptr;
  std::vector<uint8_t> pixels;
  int w = 0, h = 0;
};

struct Pending {
  DialogEventType type;
  int id;
  int index;  // the control whose value the user changed (-1: a plain event)
};

int EditCallback(ImGuiInputTextCallbackData* data) {
  auto* st = static_cast<EditState*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    st->utf8.resize(size_t(data->BufTextLen));
    data->Buf = st->utf8.data();
  } else if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter && st->max_bytes > 0) {
    // A character that would make the text longer than the limit (in CP932 bytes) is refused.
    char buf[5] = {};
    unsigned c = data->EventChar;
    if (c < 0x80) {
      buf[0] = char(c);
    } else if (c < 0x800) {
      buf[0] = char(0xC0 | (c >> 6)), buf[1] = char(0x80 | (c & 0x3F));
    } else {
      buf[0] = char(0xE0 | (c >> 12)), buf[1] = char(0x80 | ((c >> 6) & 0x3F)), buf[2] = char(0x80 | (c & 0x3F));
    }
    if (Cp932Size(st->utf8.c_str()) + Cp932Size(buf) > size_t(st->max_bytes)) return 1;
  }
  return 0;
}

class DialogDrawer {
 public:
  // top and bottom: the heights of the menu bar and the status band, which the dialog leaves uncovered.
  DialogDrawer(SDL_Renderer* renderer, Dialog& d, int top = 0, int bottom = 0)
      : renderer_(renderer), d_(d), depth_(open_++), bar_top_(float(std::max(top, 0))), bar_bottom_(float(std::max(bottom, 0))) {}
  ~DialogDrawer() {
    --open_;
    for (auto& [k, p] : pictures_)
      if (p.texture) SDL_DestroyTexture(p.texture);
  }

  bool multi_line_active = false;  // Enter belongs to the edit then
  // Whether a point in window coordinates (ImGui's) lies on the dialog as last drawn.
  bool Inside(int x, int y) const {
    return x >= rect_[0] && y >= rect_[1] && x < rect_[2] && y < rect_[3];
  }
  std::vector<Pending> pending;

  void Frame(bool accept_input) {
    accept_ = accept_input;
    ImGuiIO& io = ImGui::GetIO();
    // The dialog stands in the game picture's part of the window, between the menu bar and the
    // status band, as a desktop dialog would not cover the window's own menu; a taller one scrolls.
    float area_top = bar_top_, area_h = io.DisplaySize.y - bar_top_ - bar_bottom_;
    if (area_h < 120.0f) area_top = 0, area_h = io.DisplaySize.y;  // no room left between the bars
    const float most = io.DisplaySize.x * 0.95f, most_h = std::max(1.0f, area_h - 8.0f);
    // The dialog opens centred. Once it takes input it keeps its top and never shrinks, as a
    // dialog of a fixed size would: a tab page of another size must not move the tabs (and the
    // controls) away from under the pointer. It grows downwards, and moves up only to stay on screen.
    float w = rect_[2] - rect_[0], h = rect_[3] - rect_[1];
    if (w > 0 && h > 0) {
      least_w_ = std::max(least_w_, std::min(w, most));
      least_h_ = std::max(least_h_, std::min(h, most_h));
    }
    if (!accept_input || top_ < 0) {
      if (!accept_input) least_w_ = least_h_ = 0;  // still laying out: the last size counts
      top_ = area_top + std::max(0.0f, (area_h - std::min(std::max(h, 0.0f), most_h)) * 0.5f);
    }
    if (h > 0 && top_ + h > area_top + area_h) top_ = area_top + std::max(0.0f, area_h - h);
    top_ = std::max(top_, area_top);
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, top_), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(240.0f, least_w_), least_h_), ImVec2(most, most_h));
    // A dialog laid out wider than the window has room for is narrowed to it: its right part
    // (the last columns of a list, tabs that scroll, a centred text) would be cut off unseen.
    if (d_.width > 0) {
      float room = most - 2 * ImGui::GetStyle().WindowPadding.x;
      ImGui::SetNextWindowContentSize(ImVec2(std::max(1.0f, std::min(float(d_.width), room)), 0));
    }
    // A dialog opened from another one's event is a window of its own for ImGui.
    std::string title = Cp932ToUtf8(d_.caption.empty() ? std::string(" ") : d_.caption) + "###velkan_dialog" +
                        std::to_string(depth_);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoMove;
    // Closer rows than the message boxes: a dialog of options should fit a 640 x 480 window.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 6));
    // While the dialog is laid out (before it takes input) the pages of a tab control are laid
    // over each other, unseen, so that the dialog takes the size of its largest page from the start.
    measuring_ = !accept_input && HasPages();
    // (Not quite 0: ImGui skips the items of a window begun with alpha 0, and lays nothing out.)
    if (measuring_) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.001f);
    ImGui::Begin(title.c_str(), nullptr, flags);
    multi_line_active = false;
    int page = -1, laid_page = -1;
    bool pages_started = false, pages_ended = false, page_controls = false, below_pages = false;
    ImVec2 pages_top(0, 0);
    float pages_bottom = 0;
    for (size_t i = 0; i < d_.controls.size(); ++i) {
      DialogControl& c = d_.controls[i];
      // The controls after the pages (the buttons) stand below the largest page on every page,
      // so that they too stay where they are when the page changes.
      bool first_below = false;
      if (c.page >= 0) page_controls = true;
      else if (page_controls && !below_pages) below_pages = first_below = true;
      if (!c.visible || (!measuring_ && c.page >= 0 && c.page != page)) continue;
      bool same_line = c.same_line;
      if (!measuring_ && first_below && pages_bottom_ > 0) {
        ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), pages_bottom_));
        same_line = false;
      }
      if (measuring_ && c.page >= 0) {
        if (!pages_started) pages_started = true, pages_top = ImGui::GetCursorPos();
        if (c.page != laid_page) {
          ImGui::SetCursorPos(pages_top);  // each page starts at the top of the pages' area
          laid_page = c.page;
          same_line = false;
        }
      } else if (measuring_ && pages_started && !pages_ended) {
        pages_ended = true;
        ImGui::SetCursorPos(ImVec2(pages_top.x, std::max(ImGui::GetCursorPosY(), pages_bottom)));
        same_line = false;
      }
      if (same_line) ImGui::SameLine();
      ImGui::PushID(int(i));
      ImGui::BeginDisabled(!c.enabled);
      Draw(c, int(i), &page);
      ImGui::EndDisabled();
      ImGui::PopID();
      if (measuring_ && c.page >= 0) pages_bottom = std::max(pages_bottom, ImGui::GetCursorPosY());
    }
    if (measuring_) pages_bottom_ = pages_bottom;
    ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    rect_[0] = pos.x, rect_[1] = pos.y, rect_[2] = pos.x + size.x, rect_[3] = pos.y + size.y;
    ImGui::End();
    if (measuring_) ImGui::PopStyleVar();
    ImGui::PopStyleVar();
  }

 private:
  int Key(const DialogControl& c, int index) const { return c.id ? c.id : -(index + 1); }

  bool HasPages() const {
    for (const DialogControl& c : d_.controls)
      if (c.page >= 0) return true;
    return false;
  }

  void Changed(const DialogControl& c, int index) {
    if (accept_) pending.push_back({DialogEventType::Changed, c.id, index});
  }
  void Event(DialogEventType t, int id) {
    if (accept_) pending.push_back({t, id, -1});
  }

  // A control's own width, but never past the right edge of the dialog's room on its row.
  float Width(const DialogControl& c, float natural) const {
    float w = c.width > 0 ? float(c.width) : natural, room = ImGui::GetContentRegionAvail().x;
    return room >= 1.0f ? std::min(w, room) : w;
  }

  void Draw(DialogControl& c, int index, int* page) {
    switch (c.kind) {
      case ControlKind::Text: {
        std::string t = Cp932ToUtf8(c.text);
        if (c.centered && c.width <= 0) Center(t);
        if (c.width > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + Width(c, 0.0f));
        ImGui::TextUnformatted(t.c_str());
        if (c.width > 0) ImGui::PopTextWrapPos();
        break;
      }
      case ControlKind::Link: {
        std::string t = Cp932ToUtf8(c.text);
        if (c.centered) Center(t);
        ImGui::TextColored(ImVec4(0.1f, 0.3f, 0.85f, 1.0f), "%s", t.c_str());
        if (ImGui::IsItemHovered()) {
          ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
          ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
          ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, IM_COL32(25, 75, 215, 255));
        }
        if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && c.enabled) Event(DialogEventType::Click, c.id);
        break;
      }
      case ControlKind::CheckBox: {
        bool on = c.value != 0;
        if (ImGui::Checkbox(Label(c.text).c_str(), &on) && accept_) {
          c.value = on;
          Changed(c, index);
        }
        break;
      }
      case ControlKind::Radio:
        if (ImGui::RadioButton(Label(c.text).c_str(), c.value != 0) && accept_ && !c.value) {
          c.value = 1;
          Changed(c, index);
        }
        break;
      case ControlKind::Edit: {
        EditState& st = edits_[Key(c, index)];
        if (st.seen != c.text) {
          st.utf8 = Cp932ToUtf8(c.text);
          st.seen = c.text;
        }
        st.max_bytes = c.max_bytes;
        ImGuiInputTextFlags f = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackCharFilter;
        if (c.read_only) f |= ImGuiInputTextFlags_ReadOnly;
        bool edited;
        // As on the desktop, the first edit that can take text has the keyboard when the dialog opens.
        if (!focus_given_ && !measuring_ && c.enabled && !c.read_only) {
          focus_given_ = true;
          ImGui::SetKeyboardFocusHere();
        }
        if (c.multi_line) {
          ImVec2 size(c.width > 0 ? Width(c, 0.0f) : -1.0f,
                      c.height > 0 ? float(c.height) : ImGui::GetTextLineHeight() * 6);
          edited = ImGui::InputTextMultiline("##edit", st.utf8.data(), st.utf8.capacity() + 1, size, f, EditCallback,
                                             &st);
          if (ImGui::IsItemActive()) multi_line_active = true;
        } else {
          ImGui::SetNextItemWidth(Width(c, 220.0f));
          edited = ImGui::InputText("##edit", st.utf8.data(), st.utf8.capacity() + 1, f, EditCallback, &st);
        }
        if (edited && accept_ && !c.read_only) {
          st.utf8.resize(std::strlen(st.utf8.c_str()));  // a shorter text leaves the old length behind
          std::string cp = Utf8ToCp932(st.utf8);
          if (c.max_bytes > 0 && int(cp.size()) > c.max_bytes) {
            size_t pos = 0;
            while (pos < cp.size() && pos + CharLength(cp, pos) <= size_t(c.max_bytes)) pos += CharLength(cp, pos);
            cp.resize(pos);
          }
          c.text = cp;
          st.seen = cp;
          Changed(c, index);
        }
        break;
      }
      case ControlKind::Slider: {
        ImGui::BeginGroup();
        float w = Width(c, 240.0f);
        ImGui::SetNextItemWidth(w);
        int v = c.value;
        if (ImGui::SliderInt("##slider", &v, std::min(c.min, c.max), std::max(c.min, c.max), "%d") && accept_ &&
            v != c.value) {
          c.value = v;
          Changed(c, index);
        }
        if (!c.low_label.empty() || !c.high_label.empty()) {
          float x0 = ImGui::GetCursorPosX();
          ImGui::TextUnformatted(Cp932ToUtf8(c.low_label).c_str());
          std::string hi = Cp932ToUtf8(c.high_label);
          // Under the slider's right end. SameLine's offset would count the group's indent twice
          // (the slider usually stands right of its label), so the place is set directly.
          ImGui::SameLine();
          ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x0 + w - ImGui::CalcTextSize(hi.c_str()).x));
          ImGui::TextUnformatted(hi.c_str());
        }
        ImGui::EndGroup();
        break;
      }
      case ControlKind::ComboBox: {
        ImGui::SetNextItemWidth(Width(c, 240.0f));
        std::string preview =
            c.selection >= 0 && size_t(c.selection) < c.items.size() ? Cp932ToUtf8(c.items[size_t(c.selection)]) : "";
        if (ImGui::BeginCombo("##combo", preview.c_str())) {
          for (size_t k = 0; k < c.items.size(); ++k) {
            ImGui::PushID(int(k));
            bool sel = int(k) == c.selection;
            if (ImGui::Selectable(Cp932ToUtf8(c.items[k]).c_str(), sel) && accept_ && !sel) {
              c.selection = int(k);
              Changed(c, index);
            }
            if (sel) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
          }
          ImGui::EndCombo();
        }
        break;
      }
      case ControlKind::ListBox: {
        ImVec2 size(Width(c, 240.0f), c.height > 0 ? float(c.height) : ImGui::GetTextLineHeightWithSpacing() * 7);
        if (ImGui::BeginListBox("##list", size)) {
          for (size_t k = 0; k < c.items.size(); ++k) {
            ImGui::PushID(int(k));
            bool sel = int(k) == c.selection;
            if (ImGui::Selectable(Cp932ToUtf8(c.items[k]).c_str(), sel, ImGuiSelectableFlags_AllowDoubleClick))
              Select(c, index, int(k));
            ImGui::PopID();
          }
          ImGui::EndListBox();
        }
        break;
      }
      case ControlKind::ListView:
        DrawListView(c, index);
        break;
      case ControlKind::Picture:
        DrawPicture(c, index);
        break;
      case ControlKind::Button: {
        std::string label = Label(c.text);
        float w = Width(c, std::max(100.0f, ImGui::CalcTextSize(label.c_str()).x + 24));
        bool is_default = c.id == d_.default_button;
        if (is_default) {
          ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.2f, 0.4f, 0.9f, 1.0f));
          ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
        }
        if (ImGui::Button(label.c_str(), ImVec2(w, c.height > 0 ? float(c.height) : 0))) Event(DialogEventType::Click, c.id);
        if (is_default) {
          ImGui::PopStyleVar();
          ImGui::PopStyleColor();
        }
        break;
      }
      case ControlKind::GroupBox:
        if (!c.text.empty()) ImGui::TextDisabled("%s", Label(c.text).c_str());
        ImGui::Separator();
        break;
      case ControlKind::Separator:
        ImGui::Separator();
        break;
      case ControlKind::TabControl:
        DrawTabs(c, index, page);
        break;
    }
  }

  // Moves the cursor so that the text's widest line sits in the middle of the room left on the row.
  void Center(const std::string& utf8) {
    float w = ImGui::CalcTextSize(utf8.c_str()).x, room = ImGui::GetContentRegionAvail().x;
    if (room > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - w) * 0.5f);
  }

  void Select(DialogControl& c, int index, int k) {
    if (!accept_) return;
    if (k != c.selection) {
      c.selection = k;
      pending.push_back({DialogEventType::SelectionChanged, c.id, index});
    }
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) pending.push_back({DialogEventType::DoubleClick, c.id, -1});
  }

  void DrawListView(DialogControl& c, int index) {
    int ncol = std::max<int>(1, int(c.columns.size()));
    ImVec2 size(Width(c, 0.0f), c.height > 0 ? float(c.height) : ImGui::GetTextLineHeightWithSpacing() * 9);
    ImGuiTableFlags tf = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY |
                         ImGuiTableFlags_SizingStretchProp;
    if (!ImGui::BeginTable("##view", ncol, tf, size)) return;
    ImGui::TableSetupScrollFreeze(0, 1);
    for (int k = 0; k < ncol; ++k) {
      int w = size_t(k) < c.column_widths.size() ? c.column_widths[size_t(k)] : 0;
      std::string head = size_t(k) < c.columns.size() ? Cp932ToUtf8(c.columns[size_t(k)]) : "";
      if (w > 0)
        ImGui::TableSetupColumn(head.c_str(), ImGuiTableColumnFlags_WidthFixed, float(w));
      else
        ImGui::TableSetupColumn(head.c_str(), ImGuiTableColumnFlags_WidthStretch);
    }
    if (!c.columns.empty()) ImGui::TableHeadersRow();
    for (size_t r = 0; r < c.rows.size(); ++r) {
      ImGui::TableNextRow();
      ImGui::PushID(int(r));
      for (int k = 0; k < ncol; ++k) {
        ImGui::TableSetColumnIndex(k);
        std::string cell = size_t(k) < c.rows[r].size() ? Cp932ToUtf8(c.rows[r][size_t(k)]) : "";
        if (k == 0) {
          bool sel = int(r) == c.selection;
          if (ImGui::Selectable(cell.c_str(), sel,
                                ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick))
            Select(c, index, int(r));
        } else {
          ImGui::TextUnformatted(cell.c_str());
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  void DrawPicture(DialogControl& c, int index) {
    ImVec2 size(float(c.width > 0 ? c.width : c.pic_width), float(c.height > 0 ? c.height : c.pic_height));
    bool valid = c.pic_width > 0 && c.pic_height > 0 && c.pic_width <= 4096 && c.pic_height <= 4096 &&
                 c.pixels.size() >= size_t(c.pic_width) * c.pic_height * 3;
    PictureState& st = pictures_[Key(c, index)];
    if (valid && (!st.texture || st.w != c.pic_width || st.h != c.pic_height || st.pixels != c.pixels)) {
      if (st.texture) SDL_DestroyTexture(st.texture);
      st.texture =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STATIC, c.pic_width, c.pic_height);
      if (st.texture) SDL_UpdateTexture(st.texture, nullptr, c.pixels.data(), c.pic_width * 3);
      st.pixels = c.pixels;
      st.w = c.pic_width;
      st.h = c.pic_height;
    }
    if (valid && st.texture) {
      ImGui::Image(reinterpret_cast<ImTextureID>(st.texture), size);
    } else {
      // No picture (an empty slot): a framed gray area of the same size.
      ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::Dummy(size);
      ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), IM_COL32(160, 160, 160, 255));
    }
  }

  void DrawTabs(DialogControl& c, int index, int* page) {
    int& shown_before = tabs_[Key(c, index)];  // 0 at first: -1 marks "not yet shown"
    if (!tab_started_[Key(c, index)]) {
      tab_started_[Key(c, index)] = true;
      shown_before = -1;
    }
    int want = std::clamp(c.selection, 0, std::max(0, int(c.items.size()) - 1));
    bool force = want != shown_before;  // the owner chose the page (or the first frame)
    int shown = shown_before;
    // Tabs that do not fit side by side scroll instead of being cut to a few letters.
    if (ImGui::BeginTabBar("##tabs", ImGuiTabBarFlags_FittingPolicyScroll)) {
      for (size_t k = 0; k < c.items.size(); ++k) {
        ImGui::PushID(int(k));
        ImGuiTabItemFlags f = force && int(k) == want ? ImGuiTabItemFlags_SetSelected : 0;
        if (ImGui::BeginTabItem(Label(c.items[k]).c_str(), nullptr, f)) {
          shown = int(k);
          ImGui::EndTabItem();
        }
        ImGui::PopID();
      }
      ImGui::EndTabBar();
    }
    if (!force && shown != c.selection && shown >= 0 && accept_) {
      c.selection = shown;
      pending.push_back({DialogEventType::TabChanged, c.id, index});
    }
    shown_before = shown;
    *page = shown;
  }

  SDL_Renderer* renderer_;
  Dialog& d_;
  int depth_;
  float bar_top_, bar_bottom_;
  static inline int open_ = 0;  // dialogs up at the moment (nested ones from event callbacks)
  bool accept_ = false;
  bool focus_given_ = false;
  float rect_[4] = {0, 0, 0, 0};
  bool measuring_ = false;             // every tab page laid out at once, unseen
  float pages_bottom_ = 0;             // where the largest page ends (window coordinates)
  float top_ = -1;                     // the dialog's top once it takes input
  float least_w_ = 0, least_h_ = 0;    // the largest size it had since then
  std::map<int, EditState> edits_;
  std::map<int, PictureState> pictures_;
  std::map<int, int> tabs_;
  std::map<int, bool> tab_started_;
};

// Hands the frame's events to the owner; the user's value changes first go through ChangeControl.
void Deliver(Dialog& d, std::vector<Pending>* pending) {
  for (const Pending& p : *pending) {
    if (d.ended) break;
    if (p.index >= 0) {
      if (size_t(p.index) < d.controls.size() && d.controls[size_t(p.index)].id == p.id)
        ChangeControl(d, d.controls[size_t(p.index)]);
    } else {
      DispatchDialogEvent(d, p.type, p.id);
    }
  }
  pending->clear();
}

}  // namespace

bool ShowImGuiDialog(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* game, int game_w, int game_h, int top,
                     int bottom, Dialog& d) {
  if (!window || !renderer || !StartImGuiFor(window, renderer)) return false;
  ImGuiIO& io = ImGui::GetIO();
  ImGuiConfigFlags old_flags = io.ConfigFlags;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  DialogDrawer drawer(renderer, d, top, bottom);
  int frames = 0;
  uint64_t next_timer = d.timer_ms > 0 ? SDL_GetTicks64() + uint64_t(d.timer_ms) : 0;
  uint64_t drawn_version = 0;
  bool input_before = false;
  while (!d.ended) {
    bool ready = frames > 2;  // the first frames lay the dialog out; clicks before that are stale
    SDL_Event e;
    bool input = false;
    while (SDL_PollEvent(&e)) {
      input = true;
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_KEYDOWN && ready && !MenuBarOpen()) {
        SDL_Keycode k = e.key.keysym.sym;
        if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && !drawer.multi_line_active)
          drawer.pending.push_back({DialogEventType::Click, d.default_button, -1});
        if (k == SDLK_ESCAPE) drawer.pending.push_back({DialogEventType::Click, kDialogCancel, -1});
      }
      // The right button on the dialog (its own events, whatever ImGui makes of the pointer).
      if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_RIGHT && ready &&
          drawer.Inside(e.button.x, e.button.y))
        drawer.pending.push_back({DialogEventType::RightClick, 0, -1});
      // Closing the window while a dialog is up is its Cancel.
      if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
        drawer.pending.push_back({DialogEventType::Click, kDialogCancel, -1});
    }
    // Replayed keys work the dialog like real ones; the quit time cancels it and is handed on.
    Event injected;
    while (ready && TakeInjectedEvent(&injected)) {
      if (injected.type == EventType::KeyDown && injected.key == key::Return)
        drawer.pending.push_back({DialogEventType::Click, d.default_button, -1});
      if (injected.type == EventType::KeyDown && injected.key == key::Escape)
        drawer.pending.push_back({DialogEventType::Click, kDialogCancel, -1});
      if (injected.type == EventType::Terminate) {
        PushBackInjectedEvent(injected);
        d.End(kDialogCancel);
        break;
      }
    }
    if (next_timer && SDL_GetTicks64() >= next_timer) {
      drawer.pending.push_back({DialogEventType::Timer, 0, -1});
      next_timer = SDL_GetTicks64() + uint64_t(d.timer_ms);
    }
    Deliver(d, &drawer.pending);
    if (d.ended) break;

    // A movie plays on under the dialog: its pictures go into the game picture drawn below. The
    // window is drawn again for a new picture, after input and for the timer (as in the box loop).
    bool busy = game && RunModalStep();
    bool draw = frames <= 5 || !busy || input || input_before || !drawer.pending.empty() ||
                GamePictureVersion() != drawn_version;
    input_before = input;
    if (!draw) {
      int wait = DisplayFrameMs(window);
      if (next_timer) {
        uint64_t now = SDL_GetTicks64();
        wait = std::min<int>(wait, next_timer > now ? int(next_timer - now) : 1);
      }
      SDL_WaitEventTimeout(nullptr, std::max(wait, 1));
      continue;
    }
    drawn_version = GamePictureVersion();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    DrawBandsUnderBox(top, bottom);
    drawer.Frame(ready);
    ImGui::Render();
    PresentOverGame(renderer, game, game_w, game_h, top, bottom);
    ++frames;
    Deliver(d, &drawer.pending);
    if (d.ended) break;
    if (frames > 5) {
      int wait = busy ? DisplayFrameMs(window) : 100;
      int due = NextInjectedDue();
      if (due >= 0) wait = std::min(wait, std::max(due, 1));
      if (next_timer) {
        uint64_t now = SDL_GetTicks64();
        wait = std::min<int>(wait, next_timer > now ? int(next_timer - now) : 1);
      }
      // After input ImGui needs a second frame to show its result (hover, pressed state).
      if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) SDL_WaitEventTimeout(nullptr, std::max(wait, 1));
    }
  }
  io.ConfigFlags = old_flags;
  return true;
}

}  // namespace vk::platform
