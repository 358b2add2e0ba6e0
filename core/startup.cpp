// Start-up, the run loop, the runtime reset and the shutdown of the engine.
#include "core/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/calls.h"
#include "core/debugger.h"
#include "core/dev_aids.h"
#include "core/hooks.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/options.h"
#include "core/random.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/page.h"
#include "graphics/present.h"
#include "input/input.h"
#include "input/region.h"
#include "mahjong/mahjong_calls.h"
#include "text/text.h"
#include "text/console.h"
#include "platform/platform.h"
#include "resources/mount.h"
#include "resources/resource.h"
#include "savedata/config.h"
#include "savedata/savedata.h"
#include "savedata/saveload.h"
#include "shell/menu.h"
#include "shell/settings.h"
#include "sound/sound.h"
#include "text/text.h"

namespace vk {
namespace {
bool g_first_reset = true;
bool g_shut_down = false;
bool g_graphics_started = false;
const EngineOptions* g_options = nullptr;
constexpr uint32_t kRunStartEvent = 0x38579896;
// The longest sleep between scheduler passes of a waiting game. Nothing needs it shorter
// (the window timer comes every 100 ms anyway); it bounds how late a termination signal
// is noticed.
constexpr int kIdleSleepMs = 100;

std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

void Step(const char* title) {
  if (!IsReleaseMode()) platform::Current().SetTitle(title);
}

std::string WindowTitle() { return SettingText("TITLEBAR", Cp("ＶＥＬＫＡＮ　スクリプトエンジン").c_str()); }

// Window messages when no main window procedure is plugged in: the close
// request and the end of --quit-after shut the engine down.
void PumpPlatformEvents() {
  platform::Event e;
  if (Hooks().joystick_poll) Hooks().joystick_poll();
  while (platform::Current().PollEvent(&e)) {
    if (Hooks().input_event && Hooks().input_event(e)) continue;
    if (e.type == platform::EventType::Close || e.type == platform::EventType::Terminate) EndProcess(0);
  }
}

void InstallResourceHooks() {
  EngineHooks& h = Hooks();
  h.resource_exists = [](const char* name) { return ResourceExists(name); };
  h.resource_time = [](const char* name) { return ResourceTime(name); };
  h.resource_open = [](const char* name, const char* mode) { return Ffopen(name, mode); };
  h.resource_size = [](const char* name) { return ResourceSize(name); };
  h.mount_resource = [](const char* name, int sound) { MountResource(name, sound != 0); };
  if (!h.setting_int) h.setting_int = [](const char* key, int def) { return SettingInt(key, def); };
  if (!h.pump_messages) h.pump_messages = PumpPlatformEvents;
}

// Loads the start file (or the one named for a restart) into the main thread.
void LoadStartFile() {
  std::string name = NextStartFile();
  bool is_default = name.empty();
  if (is_default) name = "start";
  SetNextStartFile("");
  ScriptModule* m = LoadModule(name.c_str());
  CallFrame& f = CurrentFrame();
  if (m->entry < 0 || m->entry >= m->code_size) {
    VmError("[%s]実行関数が設定されていません。", is_default ? "start.vks" : name.c_str());
    f.code = nullptr;
  } else {
    f.code = m->code_block + m->entry;
  }
}

void Call(void (*step)()) {
  if (step) step();
}
}  // namespace

void RegisterEngineSystemCalls() {
  RegisterCoreCalls();
  RegisterResourceSystemCalls();
  RegisterTextSystemCalls();
  RegisterConsoleSystemCalls();
  RegisterMahjongSystemCalls();
  RegisterInputSystemCalls();
  RegisterRegionSystemCalls();
  RegisterSoundSystemCalls();
  RegisterSaveSystemCalls();
  RegisterSaveLoadSystemCalls();
  RegisterConfigSystemCalls();
  RegisterShellSystemCalls();
  RegisterDisplaySystemCalls();
}

void ResetRuntime() {
  EngineHooks& h = Hooks();
  Call(h.reset_view);
  Call(h.reset_requests);
  if (g_first_reset) Call(h.load_readmarks);
  Call(h.reset_input);
  Call(h.clear_play_modes);
  Call(h.reset_sound);
  Call(h.reset_sprite_timing);
  DropTemporaryEvents();
  Call(h.reset_message_output);
  ResetClock();
  SetForcedReadText("");
  if (g_first_reset) {
    TableInit(EternalTable());
    Call(h.load_system_data);
    TableInit(GlobalTable());
  }
  TableClear(GlobalTable());
  Call(h.reset_save_state);
  FreeAllThreads();
  SetCurrentThread(CreateThread(0));
  Call(h.update_menu_marks);
  g_first_reset = false;
}

static void ShutdownSteps(bool emergency) {
  if (g_shut_down) return;
  g_shut_down = true;
  EngineHooks& h = Hooks();
  Call(h.store_data);
  Call(h.store_glyph_cache);
  Call(h.reset_sound);
  Step("thumbnail");
  Call(h.free_thumbnail);
  Step("eternal");
  TableFree(EternalTable());
  Step("global");
  VariableTable& g = GlobalTable();
  if (!IsReleaseMode()) {
    char text[96];
    for (int k = 0; k < g.count; ++k) {
      std::snprintf(text, sizeof text, "global_Item_free : %x / type : %d", unsigned(uintptr_t(g.slots)), g.slots[k].type);
      Step(text);
    }
    std::snprintf(text, sizeof text, "global_free : %x", unsigned(uintptr_t(g.slots)));
    Step(text);
  }
  TableFree(g);
  Step("save_global");
  Step("save_threadglobal");
  Step("save_local");
  Call(h.free_save_snapshot);
  Step("VELKAN");
  FreeAllThreads();
  Step("ReleaseSpriteAll");
  Call(h.release_sprites);
  if (g_graphics_started) {
    EndGraphics();
    g_graphics_started = false;
  }
  Step("ReleaseEventAll");
  FreeAllEvents();
  Step("FreeVelList");
  Step("RemoveFont");
  Call(h.remove_fonts);
  Step("ForExec");
  ResetClock();
  Step("ExecOut - END");
  FreeModules();
  if (!emergency) {
    // The clean-end mark and the window's values go into the settings file in one write.
    UserStoreBatch batch;
    RegWriteText("AbnormalTerminateFlg", "0");
    Call(h.save_window_settings);
  }
  Step("KATAZUKE");
  Call(h.leave_fullscreen);
  Step("KATAZUKE - END");
}

void Shutdown() { ShutdownSteps(false); }

void EndProcess(int status) {
  if (g_options) {
    std::string error;
    if (!WriteExitScreenshot(*g_options, &error)) std::fprintf(stderr, "velkan: %s\n", error.c_str());
  }
  Shutdown();
  std::fflush(nullptr);
  std::exit(status);
}

void EmergencyShutdown() {
  RegWriteText("AbnormalTerminateFlg", "0");
  ShutdownSteps(true);
}

int RunEngine(const EngineOptions& options) {
  // 1. The random generator; the script machine's own calls.
  SeedEngineRand(uint32_t(std::time(nullptr)));
  g_options = &options;
  RegisterEngineSystemCalls();
  InstallResourceHooks();
  // 2-3. First mount phase and the settings file, retried from the program's folder.
  const char* settings = "velkan.env";
  SetRunMode(RunModeFromPhaseA(MountStartupPhaseA()));
  if (!ResourceExists(settings)) {
    char here[4096];
    std::string game = getcwd(here, sizeof here) ? here : ".";
    std::string folder = ProgramFolder();
    if (!folder.empty() && chdir(folder.c_str()) == 0) SetRunMode(RunModeFromPhaseA(MountStartupPhaseA()));
    if (!ResourceExists(settings)) {
      // The box names no file; the game maker reading the terminal learns which one.
      std::fprintf(stderr, "velkan: %s has no settings file velkan.env (neither in its update folder nor in its archives)\n",
                   game.c_str());
      ErrorNotice("%s", Cp("起動に必要なファイルが不足しています。\nインストールの異常終了、起動するフォルダ異常、等を確認してください。\n"
                           "ショートカットからの起動は作業フォルダの設定をご確認ください。")
                            .c_str());
      return 255;
    }
  }
  // 4. Settings.
  ReadSettingsFile(settings);
  // 5. The hard-disk cache decides the data root in development mode.
  if (!IsReleaseMode()) SetDataRoot(ApplyHardDiskCache());
  // 7. Only one instance per window title.
  std::string title = WindowTitle();
  switch (platform::AcquireInstanceLock(title, UserStoreRoot())) {
    case platform::InstanceLock::Acquired: break;
    case platform::InstanceLock::AlreadyRunning:
      platform::Current().MessageBox(platform::BoxButtons::Ok, platform::BoxIcon::Error, title, Cp("既に起動中です"));
      return 0;
    case platform::InstanceLock::Failed: return 0;
  }
  // 8. A previous run that did not shut down in order.
  if (RegReadInt("AbnormalTerminateFlg", 0) != 0 && !IsReleaseMode()) {
    platform::BoxAnswer a = platform::Current().MessageBox(
        platform::BoxButtons::YesNo, platform::BoxIcon::Warning, Cp("異常終了の検出"),
        Cp("前回のプログラム実行時に異常終了が確認されました。\n繰り返し異常終了が確認される場合はＨＤＤキャッシュの破損が考えられます。\n\n"
           "ＨＤＤキャッシュを破棄しますか？（推奨）\n"));
    if (a == platform::BoxAnswer::Yes) SetDiscardCache(true);
  }
  RegWriteTextFlush("AbnormalTerminateFlg", "1");
  // 9. Second mount phase. In development mode the folders are scanned, which
  // takes a while: a notice says so, and the scan keeps it drawn.
  bool booting_notice = !IsReleaseMode();
  if (booting_notice) {
    platform::Current().ShowNotice("BOOTING VELKAN...", Cp("フォルダ情報の読み込み中…"));
    SetResourcePumpHook([] { platform::Current().ServiceNotice(); });
  }
  MountStartupPhaseB();
  if (booting_notice) {
    SetResourcePumpHook(nullptr);
    platform::Current().CloseNotice();
  }
  // 11-28. Window and services; subsystems plug their steps in.
  SetCancelHook(EmergencyShutdown);
  if (Hooks().startup_window) Hooks().startup_window();
  else if (!platform::Current().HasWindow()) {
    platform::Current().CreateWindow(title, SettingInt("CLIENT_WIDTH", 640), SettingInt("CLIENT_HEIGHT", 480));
    platform::Current().ShowWindow();
  }
  Call(Hooks().startup_glyph_caches);
  // 20-22. Display modes, the full-screen size and the hooks around full screen.
  StartDisplayModes();
  Call(Hooks().startup_services);
  // 19. The debugger link, when the engine was started by a debugger.
  DebuggerLinkStart();
  // 26. The player's settings, kept for the whole run.
  LoadUserSettings();
  // 13, 25. The editor and the error-line switch of the development mode.
  StartDevelopmentAids();
  // 28. The screen page as the front buffer (with every graphics call).
  StartGraphics();
  g_graphics_started = true;
  // Every part with work between the threads' wake times has its deadline source in place
  // now: a waiting game sleeps until the next of them, and the window's events wake it.
  SetLongestSleep(kIdleSleepMs);
  // 29-30. The initialisation run; what it leaves behind is permanent.
  ResetRuntime();
  LoadModule("start");
  CurrentFrame().code = ResolveFunction(NameHash("$init@GLOBAL"));
  SetPermanentMarking(true);
  RunScheduler();
  MarkEventsPermanent();
  MarkGraphicsPersistent();
  Call(Hooks().mark_permanent);
  SetPermanentMarking(false);
  // 31. Full screen again when the last run ended in it.
  RestoreWindowState();
  // 32. The run loop. A replay timed from the run's start counts from here.
  platform::StartReplayRunClock();
  for (;;) {
    ResetRuntime();
    LoadStartFile();
    int loaded = 0, backlog = 0;
    for (;;) {
      PushInt(loaded ? backlog : 0);
      PushString("");
      PushInt(loaded);
      RaiseEvent(kRunStartEvent, 3, 1);
      int r = RunScheduler();
      // Whatever page the run showed, the screen page is the front buffer again.
      if (g_graphics_started) ScreenPageToFront();
      Call(Hooks().close_movie);
      if (r != kRunLoad) break;
      ResetRuntime();
      GraphicsReset();
      backlog = Hooks().load_save_file ? Hooks().load_save_file() : 0;
      loaded = 1;
    }
  }
}

}  // namespace vk
