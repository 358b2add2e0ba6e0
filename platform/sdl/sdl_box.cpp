// Message boxes of the sdl backend: a Dear ImGui window in a nested loop, with a Japanese font.
#include "platform/sdl/sdl_box.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "core/text.h"
#include "platform/backend_base.h"
#include "platform/box_text.h"
#include "platform/letterbox.h"
#include "platform/sdl/imgui_backends/imgui_impl_sdl.h"
#include "platform/sdl/imgui_backends/imgui_impl_sdlrenderer.h"

namespace vk::platform {
namespace {

constexpr const char* kFixedFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

bool IsFile(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct BoxButton {
  const char* label;
  BoxAnswer answer;
};

// Buttons in screen order; the first is the default (Enter), the last answers Escape.
std::vector<BoxButton> ButtonsOf(BoxButtons b) {
  switch (b) {
    case BoxButtons::Ok:
      return {{"OK", BoxAnswer::Ok}};
    case BoxButtons::OkCancel:
      return {{"OK", BoxAnswer::Ok}, {"キャンセル", BoxAnswer::Cancel}};
    case BoxButtons::YesNo:
      return {{"はい(Y)", BoxAnswer::Yes}, {"いいえ(N)", BoxAnswer::No}};
    case BoxButtons::RetryCancel:
      return {{"再試行(R)", BoxAnswer::Retry}, {"キャンセル", BoxAnswer::Cancel}};
  }
  return {{"OK", BoxAnswer::Ok}};
}

SDL_Renderer* g_imgui_renderer = nullptr;

// Releases the ImGui state tied to a renderer that is about to go.
void ImGuiShutdownFor(SDL_Renderer* renderer) {
  if (!g_imgui_renderer || g_imgui_renderer != renderer) return;
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  g_imgui_renderer = nullptr;
}

bool EnsureImGui(SDL_Window* window, SDL_Renderer* renderer) {
  if (g_imgui_renderer == renderer) return true;
  if (g_imgui_renderer) ImGuiShutdownFor(g_imgui_renderer);  // a new window: start over with it
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  std::string font = FindBoxFont();
  ImFont* f = nullptr;
  // The Japanese set plus the symbols of the engine's texts (arrows, box drawing, ▼ and other shapes).
  static ImVector<ImWchar> ranges;
  if (ranges.empty()) {
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(io.Fonts->GetGlyphRangesJapanese());
    static const ImWchar kSymbols[] = {0x00A0, 0x00FF, 0x2010, 0x206F, 0x2190, 0x21FF, 0x2200, 0x22FF,
                                       0x2460, 0x24FF, 0x2500, 0x257F, 0x25A0, 0x25FF, 0x2600, 0x26FF, 0};
    builder.AddRanges(kSymbols);
    builder.BuildRanges(&ranges);
  }
  if (!font.empty()) f = io.Fonts->AddFontFromFileTTF(font.c_str(), 18.0f, nullptr, ranges.Data);
  if (!f) io.Fonts->AddFontDefault();
  ImGui::StyleColorsLight();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 4.0f;
  style.FrameRounding = 3.0f;
  style.WindowPadding = ImVec2(16, 12);
  style.ItemSpacing = ImVec2(10, 10);
  if (!ImGui_ImplSDL2_InitForSDLRenderer(window) || !ImGui_ImplSDLRenderer_Init(renderer)) {
    ImGui::DestroyContext();
    return false;
  }
  g_imgui_renderer = renderer;
  return true;
}

void DrawIcon(BoxIcon icon) {
  if (icon == BoxIcon::None) return;
  ImU32 color;
  const char* mark;
  switch (icon) {
    case BoxIcon::Error:
      color = IM_COL32(200, 40, 40, 255), mark = "x";
      break;
    case BoxIcon::Warning:
      color = IM_COL32(230, 170, 20, 255), mark = "!";
      break;
    case BoxIcon::Question:
      color = IM_COL32(40, 100, 200, 255), mark = "?";
      break;
    default:
      color = IM_COL32(40, 100, 200, 255), mark = "i";
      break;
  }
  const float r = 16.0f;
  ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 c(p.x + r, p.y + r);
  dl->AddCircleFilled(c, r, color, 24);
  ImVec2 ts = ImGui::CalcTextSize(mark);
  dl->AddText(ImVec2(c.x - ts.x / 2, c.y - ts.y / 2), IM_COL32_WHITE, mark);
  ImGui::Dummy(ImVec2(2 * r, 2 * r));
  ImGui::SameLine();
}

}  // namespace

std::string FindBoxFont() {
  std::string found;
  // A configuration of its own, released afterwards, so the lookup leaves no global state behind.
  if (FcConfig* config = FcInitLoadConfigAndFonts()) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic:lang=ja"));
    if (pat) {
      FcConfigSubstitute(config, pat, FcMatchPattern);
      FcDefaultSubstitute(pat);
      FcResult result;
      FcPattern* match = FcFontMatch(config, pat, &result);
      if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
          found = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
      }
      FcPatternDestroy(pat);
    }
    FcConfigDestroy(config);
  }
  // fontconfig may answer with some other font; FreeType-less ImGui only reads TrueType/OpenType outlines.
  if (IsFile(found) && (found.ends_with(".ttf") || found.ends_with(".otf") || found.ends_with(".ttc"))) return found;
  return IsFile(kFixedFont) ? kFixedFont : "";
}

bool StartImGuiFor(SDL_Window* window, SDL_Renderer* renderer) { return EnsureImGui(window, renderer); }

namespace {
uint64_t g_picture_version = 0;
uint64_t g_modal_presents = 0;
}  // namespace

void NoteGamePictureChanged() { ++g_picture_version; }
uint64_t GamePictureVersion() { return g_picture_version; }
uint64_t ModalPresentCount() { return g_modal_presents; }

int DisplayFrameMs(SDL_Window* window) {
  SDL_DisplayMode mode;
  int hz = 60;
  int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
  if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
  return std::max(kModalStepMs, (1000 + hz - 1) / hz);
}

void DrawBandsUnderBox(int top, int bottom) {
  if (top > 0) {
    int ignored;
    ImGui::BeginDisabled();
    DrawMenuBarItems(MenuBar(), &ignored);
    ImGui::EndDisabled();
  }
  if (bottom > 0) DrawStatusBand(Cp932ToUtf8(StatusText()), bottom);
}

void PresentOverGame(SDL_Renderer* renderer, SDL_Texture* game, int game_w, int game_h, int top, int bottom) {
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (game) {
    int ow, oh;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    Rect fit = PlacePicture(ow, oh - top - bottom, game_w, game_h);
    SDL_Rect dst{fit.x, fit.y + top, fit.w, fit.h};
    SDL_RenderCopy(renderer, game, nullptr, &dst);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 80);
    SDL_RenderFillRect(renderer, nullptr);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
  }
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(renderer);
  ++g_modal_presents;
}

bool ShowImGuiBox(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* game, int game_w, int game_h,
                  BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text,
                  BoxAnswer* answer, int top, int bottom) {
  if (!window || !renderer || !EnsureImGui(window, renderer)) return false;
  std::vector<BoxButton> list = ButtonsOf(buttons);
  std::string title = (caption.empty() ? std::string(" ") : caption) + "###velkan_box";
  int chosen = -1;
  int frames = 0;
  uint64_t drawn_version = 0;
  bool input_before = false;
  while (chosen < 0) {
    SDL_Event e;
    bool input = false;
    while (SDL_PollEvent(&e)) {
      input = true;
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_KEYDOWN && frames > 2) {
        SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_RETURN || k == SDLK_KP_ENTER) chosen = 0;
        if (k == SDLK_ESCAPE) chosen = int(list.size()) - 1;
        if (k == SDLK_y && buttons == BoxButtons::YesNo) chosen = 0;
        if (k == SDLK_n && buttons == BoxButtons::YesNo) chosen = 1;
        if (k == SDLK_r && buttons == BoxButtons::RetryCancel) chosen = 0;
      }
      // Closing the window while a box is up answers like Escape.
      if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
        chosen = int(list.size()) - 1;
    }
    // Replayed keys answer the box like real ones; the quit time answers it like
    // Escape and is handed on, so the engine still shuts down.
    Event injected;
    while (chosen < 0 && frames > 2 && TakeInjectedEvent(&injected)) {
      if (injected.type == EventType::KeyDown && injected.key == key::Return) chosen = 0;
      if (injected.type == EventType::KeyDown && injected.key == key::Escape) chosen = int(list.size()) - 1;
      if (injected.type == EventType::Terminate) {
        chosen = int(list.size()) - 1;
        PushBackInjectedEvent(injected);
      }
    }
    if (chosen >= 0) break;
    // Under a box over the game a movie plays on: its pictures go into the game picture drawn below.
    bool busy = game && RunModalStep();
    // While it plays the loop comes round once a display frame, but the window is drawn again only for
    // a new picture or after input (ImGui shows the result of input one frame later).
    bool draw = frames <= 5 || !busy || input || input_before || GamePictureVersion() != drawn_version;
    input_before = input;
    if (!draw) {
      SDL_WaitEventTimeout(nullptr, DisplayFrameMs(window));
      continue;
    }
    drawn_version = GamePictureVersion();
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    // The bars first: the place and size set below are for the next window begun, the box's.
    if (game) DrawBandsUnderBox(top, bottom);
    // Over the game the box is a window in the middle; in a window of its own it
    // is the whole window (the desktop draws the caption) and the window follows its size.
    bool own_window = game == nullptr;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoMove;
    float wrap;
    std::string shown;  // the text broken into lines that fit the wrap width
    auto break_lines = [&] {
      shown = BreakBoxText(text, wrap, [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; });
    };
    if (own_window) {
      wrap = 640.0f;
      break_lines();
      // The window is made the size of the box: icon and wrapped text, then the button row.
      const ImGuiStyle& st = ImGui::GetStyle();
      ImVec2 ts = ImGui::CalcTextSize(shown.c_str());
      float icon_w = icon == BoxIcon::None ? 0.0f : 32.0f + st.ItemSpacing.x;
      float row_w = 110.0f * list.size() + st.ItemSpacing.x * (list.size() - 1);
      int want_w = int(st.WindowPadding.x * 2 + std::max(icon_w + ts.x, row_w) + 8);
      int want_h = int(st.WindowPadding.y * 2 + std::max(ts.y, icon_w > 0 ? 32.0f : 0.0f) + st.ItemSpacing.y * 2 +
                       ImGui::GetFrameHeight() + 8);
      int cur_w, cur_h;
      SDL_GetWindowSize(window, &cur_w, &cur_h);
      if (want_w != cur_w || want_h != cur_h) {
        SDL_SetWindowSize(window, want_w, want_h);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      }
      ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
      ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
      flags = (flags & ~ImGuiWindowFlags_AlwaysAutoResize) | ImGuiWindowFlags_NoTitleBar;
    } else {
      ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                              ImVec2(0.5f, 0.5f));
      ImGui::SetNextWindowSizeConstraints(ImVec2(240, 0), ImVec2(io.DisplaySize.x * 0.9f, io.DisplaySize.y * 0.9f));
      wrap = std::max(200.0f, io.DisplaySize.x * 0.7f);
      break_lines();
    }
    ImGui::Begin(title.c_str(), nullptr, flags);
    DrawIcon(icon);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::Spacing();
    float bw = 110.0f, total = bw * list.size() + ImGui::GetStyle().ItemSpacing.x * (list.size() - 1);
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > total) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - total);
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) ImGui::SameLine();
      if (ImGui::Button(list[i].label, ImVec2(bw, 0)) && frames > 2) chosen = int(i);
    }
    ImGui::End();
    ImGui::Render();
    PresentOverGame(renderer, game, game_w, game_h, top, bottom);
    ++frames;
    // The first frames lay the box out; after that the loop sleeps until something happens.
    if (frames > 5) {
      int due = NextInjectedDue();
      int wait = due >= 0 && due < 100 ? std::max(due, 1) : 100;
      if (busy) wait = std::min(wait, DisplayFrameMs(window));
      SDL_WaitEventTimeout(nullptr, wait);
    }
  }
  *answer = list[size_t(chosen)].answer;
  return true;
}

bool ShowBoxInOwnWindow(BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text,
                        BoxAnswer* answer) {
  // The window is made once and hidden between boxes: destroying it would unload
  // and reload the desktop's drawing libraries for every start-up box.
  static SDL_Window* window = nullptr;
  static SDL_Renderer* renderer = nullptr;
  // A first size; the box loop fits the window to the box once it is laid out.
  int lines = 1;
  for (char c : text) lines += c == '\n';
  int w = 720, h = std::min(600, 110 + 24 * lines);
  const char* title = caption.empty() ? "velkan" : caption.c_str();
  if (!window) {
    window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_HIDDEN);
    if (!window) return false;
    // A box needs no graphics driver: the software renderer draws it.
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  }
  if (!renderer) return false;
  SDL_SetWindowTitle(window, title);
  SDL_SetWindowSize(window, w, h);
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
  bool ok = ShowImGuiBox(window, renderer, nullptr, 0, 0, buttons, icon, caption, text, answer);
  SDL_HideWindow(window);
  return ok;
}

namespace {

struct NoticeWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::string text;
  bool open = false;
  uint64_t drawn_at = 0;
};
NoticeWindow g_notice;

constexpr uint64_t kNoticeRedrawMs = 100;
constexpr uint64_t kNoticeMapWaitMs = 300;

void DrawNotice() {
  NoticeWindow& n = g_notice;
  if (!EnsureImGui(n.window, n.renderer)) return;
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  const ImGuiStyle& st = ImGui::GetStyle();
  ImVec2 ts = ImGui::CalcTextSize(n.text.c_str());
  // The window is the text with a wide margin; it follows the text's size.
  int want_w = int(ts.x + st.WindowPadding.x * 2 + 64), want_h = int(ts.y + st.WindowPadding.y * 2 + 36);
  int cur_w, cur_h;
  SDL_GetWindowSize(n.window, &cur_w, &cur_h);
  if (want_w != cur_w || want_h != cur_h) {
    SDL_SetWindowSize(n.window, want_w, want_h);
    SDL_SetWindowPosition(n.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
  ImGui::Begin("###velkan_notice", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_NoScrollbar);
  ImGui::SetCursorPos(
      ImVec2(std::max(0.0f, (io.DisplaySize.x - ts.x) / 2), std::max(0.0f, (io.DisplaySize.y - ts.y) / 2)));
  ImGui::TextUnformatted(n.text.c_str());
  ImGui::End();
  ImGui::Render();
  SDL_SetRenderDrawColor(n.renderer, 240, 240, 240, 255);
  SDL_RenderClear(n.renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(n.renderer);
  n.drawn_at = SDL_GetTicks64();
}

// Events of the notice window's own (its keys, mouse, window events).
bool IsNoticeEvent(const SDL_Event& e, uint32_t id) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID == id;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID == id;
    case SDL_TEXTEDITING: return e.edit.windowID == id;
    case SDL_TEXTINPUT: return e.text.windowID == id;
    case SDL_MOUSEMOTION: return e.motion.windowID == id;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID == id;
    case SDL_MOUSEWHEEL: return e.wheel.windowID == id;
    default: return false;
  }
}

// Takes the notice window's own events out of the queue; true when it was exposed.
bool TakeNoticeEvents() {
  NoticeWindow& n = g_notice;
  SDL_PumpEvents();
  // The notice's own events are taken here; everything else (controllers being
  // found, other windows) stays queued, in order, for the engine.
  uint32_t id = SDL_GetWindowID(n.window);
  std::vector<SDL_Event> queued(64);
  std::vector<SDL_Event> keep;
  bool exposed = false, closed = false;
  for (;;) {
    int got = SDL_PeepEvents(queued.data(), int(queued.size()), SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      const SDL_Event& e = queued[size_t(i)];
      if (IsNoticeEvent(e, id)) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) exposed = true;
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) closed = true;
        continue;
      }
      keep.push_back(e);
    }
  }
  // The notice cannot be closed by the user; the quit that closing the only window brings goes with it.
  if (closed) std::erase_if(keep, [](const SDL_Event& e) { return e.type == SDL_QUIT; });
  if (!keep.empty()) SDL_PeepEvents(keep.data(), int(keep.size()), SDL_ADDEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  return exposed;
}

}  // namespace

bool ShowNoticeWindow(const std::string& caption, const std::string& text) {
  NoticeWindow& n = g_notice;
  const char* title = caption.empty() ? "velkan" : caption.c_str();
  if (!n.window) {
    n.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 360, 90, SDL_WINDOW_HIDDEN);
    if (!n.window) return false;
    n.renderer = SDL_CreateRenderer(n.window, -1, SDL_RENDERER_SOFTWARE);
    if (!n.renderer) n.renderer = SDL_CreateRenderer(n.window, -1, SDL_RENDERER_ACCELERATED);
  }
  if (!n.renderer || !EnsureImGui(n.window, n.renderer)) return false;
  n.text = text;
  n.open = true;
  SDL_SetWindowTitle(n.window, title);
  // The first frame, still hidden, fits the window to the text. A window manager
  // maps the window a little later, and what was drawn before is lost: the notice
  // is drawn again once the window is exposed (waiting a moment at most).
  DrawNotice();
  SDL_ShowWindow(n.window);
  uint64_t until = SDL_GetTicks64() + kNoticeMapWaitMs;
  while (!TakeNoticeEvents() && SDL_GetTicks64() < until) SDL_Delay(5);
  DrawNotice();
  return true;
}

void ServiceNoticeWindow() {
  NoticeWindow& n = g_notice;
  if (!n.open) return;
  if (TakeNoticeEvents() || SDL_GetTicks64() - n.drawn_at >= kNoticeRedrawMs) DrawNotice();
}

void CloseNoticeWindow() {
  NoticeWindow& n = g_notice;
  if (!n.open) return;
  n.open = false;
  // Hidden, not destroyed, like the box window: the main window follows at once.
  SDL_HideWindow(n.window);
}

bool ShowSystemBox(SDL_Window* parent, BoxButtons buttons, BoxIcon icon, const std::string& caption,
                   const std::string& text, BoxAnswer* answer) {
  std::vector<BoxButton> list = ButtonsOf(buttons);
  std::vector<SDL_MessageBoxButtonData> data;
  for (size_t i = 0; i < list.size(); ++i) {
    SDL_MessageBoxButtonData d{};
    d.buttonid = int(i);
    d.text = list[i].label;
    if (i == 0) d.flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i + 1 == list.size()) d.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back(d);
  }
  SDL_MessageBoxData box{};
  box.flags = icon == BoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
              : icon == BoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                         : SDL_MESSAGEBOX_INFORMATION;
  box.window = parent;
  box.title = caption.c_str();
  box.message = text.c_str();
  box.numbuttons = int(data.size());
  box.buttons = data.data();
  int hit = -1;
  if (SDL_ShowMessageBox(&box, &hit) != 0) return false;
  if (hit < 0 || hit >= int(list.size())) hit = int(list.size()) - 1;
  *answer = list[size_t(hit)].answer;
  return true;
}

}  // namespace vk::platform
