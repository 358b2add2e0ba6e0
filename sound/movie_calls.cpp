// The movie system calls: play once, in a loop or a range, the crash guard, the wait and the stop.
#include <cstdio>
#include <string>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/text.h"
#include "graphics/present.h"
#include "platform/platform.h"
#include "shell/settings.h"
#include "sound/movie.h"
#include "sound/sound.h"

namespace vk {
namespace {

int g_next_volume = 1000;  // for the next play call

enum class PlayKind { Once, Loop, Range };

void PumpMessages() {
  if (Hooks().pump_messages) Hooks().pump_messages();
}
bool Skip() { return Hooks().skip_in_progress && Hooks().skip_in_progress(); }
int32_t NonZero(int32_t t) { return t == 0 ? 1 : t; }

void Play(PlayKind kind, int argc, int first_option) {
  std::string name = ArgText(0);
  auto option = [&](int k, int32_t def) { return argc > first_option + k ? ArgInt(first_option + k) : def; };
  int stop_sound = option(0, 1);
  MovieArea rect{option(1, 0), option(2, 0), option(3, ClientAreaWidth()), option(4, ClientAreaHeight())};
  // During a skip a movie that a click could end is not started at all.
  if (kind != PlayKind::Range && CurrentFrame().handler_a && Skip()) return;
  MovieFile file;
  if (!FindMovieFile(name, &file)) {
    std::string format = Utf8ToCp932("movie_play : ムービーファイル[%s]が存在しません");
    std::string text(format.size() + name.size(), '\0');
    text.resize(size_t(std::snprintf(text.data(), text.size() + 1, format.c_str(), name.c_str())));
    ScriptError("%s", text.c_str());
    return;
  }
  // The movie's sound goes through the engine's own mixer, so the device stays open; the
  // engine's sounds stop.
  if (stop_sound) AudioReset();
  SetMovieInProgress(true);
  PumpMessages();
  PumpMessages();
  if (kind == PlayKind::Loop) CloseMovie();
  bool ready = MovieWindowOpen() || MakeMovieWindow(file, rect, g_next_volume);
  if (ready) {
    switch (kind) {
      case PlayKind::Once:
        MoviePlay();
        break;
      case PlayKind::Loop:
        MoviePlayRepeat();
        break;
      case PlayKind::Range:
        MoviePlayRange(ArgInt(1), ArgInt(2));
        break;
    }
  }
  PumpMessages();
  PumpMessages();
}

void PlayCall(PlayKind kind, int argc) {
  // A run that ended while a movie was being started leaves the guard at 1: movies are skipped.
  if (RegReadInt("AbnormalMovieTerminateFlg", 0) == 0) {
    RegWriteTextFlush("AbnormalMovieTerminateFlg", "1");
    Play(kind, argc, kind == PlayKind::Range ? 3 : 1);
    RegWriteTextFlush("AbnormalMovieTerminateFlg", "0");
  }
  g_next_volume = 1000;
  ReturnInt(0);
}

void call_movie_play(int argc) { PlayCall(PlayKind::Once, argc); }
void call_movie_play_loop(int argc) { PlayCall(PlayKind::Loop, argc); }
void call_movie_play_range(int argc) { PlayCall(PlayKind::Range, argc); }

void call_movie_stop(int) {
  CloseMovie();
  PumpMessages();
  SetMovieInProgress(false);
  ReturnInt(0);
}

void call_movie_playing(int) {
  MovieStep();
  ReturnInt(MoviePlaying() ? 1 : 0);
}

void call_movie_volume(int) {
  g_next_volume = ArgInt(0);
  ReturnInt(0);
}

void call_movie_wait(int argc) {
  ScriptThread* t = CurrentThread();
  CallFrame& f = CurrentFrame();
  bool skippable = argc > 0 ? ArgInt(0) != 0 : true;
  MovieStep();
  bool pressed = t->trigger_a || t->trigger_b || t->trigger_c;
  if (MoviePlaying() && (!skippable || !pressed)) {
    f.wake_time = NonZero(ClockNow() + 10);
    WaitAgain();
    return;
  }
  if (Hooks().take_press) {
    Hooks().take_press(33);
    Hooks().take_press(34);
  }
  t->trigger_a = t->trigger_b = t->trigger_c = 0;
  f.wake_time = 0;
  ReturnInt(0);
}

}  // namespace

void RegisterMovieSystemCalls() {
  g_next_volume = 1000;
  Hooks().movie_step = MovieStep;
  // Boxes and dialogs keep the movie playing under them.
  platform::SetModalStep(MovieStepUnderBox);
  // A movie window is stepped on every pass, as often as the passes come.
  AddPassDeadline([] { return MovieWindowOpen() ? 1 : -1; });
  if (!Hooks().close_movie) Hooks().close_movie = CloseMovieAtRunEnd;
  RegisterSystemCall(0xA79731A2, call_movie_play);
  RegisterSystemCall(0xD14A4D9C, call_movie_play_loop);
  RegisterSystemCall(0x18423EAA, call_movie_play_range);
  RegisterSystemCall(0xD6C3BBAC, call_movie_playing);
  RegisterSystemCall(0x221C2CC2, call_movie_stop);
  RegisterSystemCall(0xE3605CFA, call_movie_volume);
  RegisterSystemCall(0xF63CB36C, call_movie_wait, SystemCallKind::Waiting);
}

}  // namespace vk
