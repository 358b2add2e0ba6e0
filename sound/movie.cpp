// The movie window: one movie at a time over the game picture, its passes on the engine's clock, its
// pictures scaled into the window's rectangle and its sound handed to the mixer at the right frames.
#include "sound/movie.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/report.h"
#include "core/scheduler.h"
#include "graphics/present.h"
#include "platform/platform.h"
#include "resources/internal.h"
#include "resources/mount.h"
#include "resources/resource.h"
#include "sound/audio.h"
#include "sound/movie_decoder.h"
#include "sound/movie_worker.h"
#include "sound/sound.h"

namespace vk {

// The platform window as the presentation path writes to it (graphics/present_calls.cpp).
void PresentSinkDefault(const uint8_t* pixels, int width, int height, int stride, const DirtyRect* rects, int count);

namespace {

constexpr int kStepPackets = 256;  // packets read at most for the first picture
int g_catch_up_ms = 25;            // the longest a step waits for the decoder to reach the moment
bool g_catch_up_whole = false;     // and whether it waits for all it decodes ahead

struct MovieWindow {
  MovieFile file;
  bool has_video = false;
  std::unique_ptr<MovieWorker> worker;  // the decoding side
  MovieScaler scaler;
  MovieArea rect;
  int volume = 1000;
  int level = 1000;  // the player's level for it
  int32_t feed = 0;
  uint32_t feed_opened = 0;  // system time of the feed's frame 0
  int rate = 0;

  bool playing = false, repeat = false;
  int64_t from = 0, to = -1;  // the current pass; to -1 is the end of the data
  uint32_t pass_start = 0;    // system time at which the time line was at `from`
  int64_t position = 0;       // media time while not playing
  int pictures_shown = 0;
  bool have_picture = false;
  bool fresh = true;  // nothing taken from the decoder since the file opened

  // The rectangle's picture (rows padded for the scaler) and the window-sized picture it goes into.
  int pic_w = 0, pic_h = 0, pic_stride = 0;
  std::vector<uint8_t> pic;
  int win_w = 0, win_h = 0, win_stride = 0;
  std::vector<uint8_t> win;
};

std::unique_ptr<MovieWindow> g_win;
bool g_in_progress = false;
int g_hidden = 0;

int Heard(const MovieWindow& w) { return int(int64_t(w.volume) * w.level / 1000); }

// ---- The window painting's side ----

// The area the movie window covers now (empty when none is shown).
platform::Rect g_covered;
bool g_filter_on = false;

void AppendOutside(const DirtyRect& r, const platform::Rect& c, std::vector<DirtyRect>* out) {
  int x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
  int cx0 = c.x, cy0 = c.y, cx1 = c.x + c.w, cy1 = c.y + c.h;
  if (cx1 <= x0 || cx0 >= x1 || cy1 <= y0 || cy0 >= y1 || c.w <= 0 || c.h <= 0) {
    out->push_back(r);
    return;
  }
  if (cy0 > y0) out->push_back(DirtyRect{x0, y0, r.width, cy0 - y0});
  if (cy1 < y1) out->push_back(DirtyRect{x0, cy1, r.width, y1 - cy1});
  int my0 = std::max(y0, cy0), my1 = std::min(y1, cy1);
  if (cx0 > x0) out->push_back(DirtyRect{x0, my0, cx0 - x0, my1 - my0});
  if (cx1 < x1) out->push_back(DirtyRect{cx1, my0, x1 - cx1, my1 - my0});
}

void CoveredSink(const uint8_t* pixels, int width, int height, int stride, const DirtyRect* rects, int count) {
  std::vector<DirtyRect> out;
  out.reserve(size_t(count) + 4);
  for (int i = 0; i < count; ++i) AppendOutside(rects[i], g_covered, &out);
  if (!out.empty()) PresentSinkDefault(pixels, width, height, stride, out.data(), int(out.size()));
}

// Tells the window's painting which area the movie covers; it paints the game picture around it,
// and over it again once the movie window is gone.
void SetMovieArea(const platform::Rect* covered) {
  if (covered) {
    g_covered = *covered;
    if (!g_filter_on) SetPresentSink(CoveredSink);
    g_filter_on = true;
    return;
  }
  if (!g_filter_on) return;
  g_filter_on = false;
  g_covered = platform::Rect{};
  SetPresentSink(nullptr);
  if (platform::Current().HasWindow()) PaintWindow();
}

// ---- Drawing ----

bool Visible(const MovieWindow& w) { return g_hidden == 0 && w.has_video; }

// The part of the rectangle inside the window.
platform::Rect Clipped(const MovieWindow& w) {
  int x0 = std::max(0, w.rect.x), y0 = std::max(0, w.rect.y);
  int64_t x1 = std::min<int64_t>(w.win_w, int64_t(w.rect.x) + w.rect.width);
  int64_t y1 = std::min<int64_t>(w.win_h, int64_t(w.rect.y) + w.rect.height);
  if (x1 <= x0 || y1 <= y0) return platform::Rect{};
  return platform::Rect{x0, y0, int(x1 - x0), int(y1 - y0)};
}

// Follows the window's size; false without a window.
bool SizeWindowPicture(MovieWindow& w) {
  platform::Backend& b = platform::Current();
  if (!b.HasWindow()) return false;
  int cw = 0, ch = 0;
  b.ClientSize(&cw, &ch);
  if (cw <= 0 || ch <= 0) return false;
  if (cw != w.win_w || ch != w.win_h) {
    w.win_w = cw;
    w.win_h = ch;
    w.win_stride = (cw * 3 + 3) & ~3;
    w.win.assign(size_t(w.win_stride) * size_t(ch), 0);
  }
  return true;
}

// Copies the rectangle's picture (black before the first one) into the window and shows it.
void ShowPicture(MovieWindow& w) {
  if (!Visible(w) || !SizeWindowPicture(w)) return;
  platform::Rect c = Clipped(w);
  SetMovieArea(&c);
  if (c.w <= 0 || c.h <= 0) return;
  for (int y = 0; y < c.h; ++y) {
    uint8_t* dst = w.win.data() + size_t(c.y + y) * size_t(w.win_stride) + size_t(c.x) * 3;
    int64_t sy = int64_t(c.y + y - w.rect.y) * w.pic_h / std::max(1, w.rect.height);
    if (!w.have_picture || w.pic.empty()) {
      std::fill(dst, dst + size_t(c.w) * 3, uint8_t(0));
      continue;
    }
    const uint8_t* src = w.pic.data() + size_t(sy) * size_t(w.pic_stride);
    if (w.pic_w == w.rect.width) {
      std::copy_n(src + size_t(c.x - w.rect.x) * 3, size_t(c.w) * 3, dst);
    } else {
      for (int x = 0; x < c.w; ++x) {
        int64_t sx = int64_t(c.x + x - w.rect.x) * w.pic_w / std::max(1, w.rect.width);
        std::copy_n(src + size_t(sx) * 3, 3, dst + size_t(x) * 3);
      }
    }
  }
  platform::Current().Present(w.win.data(), w.win_w, w.win_h, w.win_stride, &c, 1);
}

// Scales a decoded picture into the rectangle's picture and shows it.
void DrawPicture(MovieWindow& w, const MoviePicture& picture) {
  if (w.pic_w <= 0 || w.pic_h <= 0) return;
  if (w.scaler.Draw(picture.Frame(), w.pic_w, w.pic_h, w.pic.data(), w.pic_stride)) {
    w.have_picture = true;
    ++w.pictures_shown;
  }
  ShowPicture(w);
}

// ---- Passes ----

int64_t MediaNow(const MovieWindow& w, uint32_t now) {
  int64_t elapsed = int64_t(int32_t(now - w.pass_start));
  return w.from + std::max<int64_t>(elapsed, 0);
}

void StartPass(MovieWindow& w, int64_t from, int64_t to, uint32_t start) {
  w.from = std::max<int64_t>(from, 0);
  w.to = to;
  w.pass_start = start;
  w.playing = w.worker->Start(MoviePass{w.from, w.to, w.repeat, start}, w.fresh);
  w.fresh = false;
  if (!w.playing) w.position = w.from;
}

void Stop(MovieWindow& w, int64_t position) {
  w.playing = false;
  w.position = position;
  w.worker->Halt();
}

void Advance(MovieWindow& w, uint32_t now) {
  MovieWorker& worker = *w.worker;
  int64_t media = MediaNow(w, now);
  int64_t shown = w.to >= 0 ? std::min(media, w.to - 1) : media;
  // A step that comes late in a loop skips the passes it missed whole, so the loop keeps its beat.
  MovieProgress p = worker.Progress();
  if (w.repeat && p.period_us > 0) {
    int64_t k = PassAt(p.period_us, w.from, media);
    if (k > p.pass && !worker.SkipToPass(k)) return Stop(w, w.from);
  }
  p = worker.CatchUp(media, shown, g_catch_up_ms, g_catch_up_whole);
  if (auto picture = worker.TakeDue(shown)) DrawPicture(w, *picture);
  if (p.failed) return Stop(w, w.from);
  int64_t end = w.to;
  int64_t pass_begins = w.from + PassOffsetMs(p.period_us, p.pass);
  if (p.at_end) {
    int64_t data_end = std::max(p.end_ms, pass_begins);
    end = end < 0 ? data_end : std::min(end, data_end);
  }
  if (end < 0 || media < end) return;
  // A loop whose decoder could not go on by itself: the file starts again at the pass of now.
  if (w.repeat && p.at_end && end > pass_begins && p.period_us > 0 &&
      worker.SkipToPass(std::max(PassAt(p.period_us, w.from, media), p.pass + 1)))
    return;
  Stop(w, std::max(end - PassOffsetMs(p.period_us, p.pass), w.from));
}

}  // namespace

// ---- Finding the file ----

bool FindMovieFile(const std::string& name, MovieFile* out) {
  *out = MovieFile{};
  if (name.empty()) return false;
  for (const std::string& plain : {name, "movie\\" + name}) {
    std::string host = HostPath(plain);
    std::string real = res::ResolveNoCase(host);
    struct stat st;
    if (!real.empty() && stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      out->host_path = real;
      return true;
    }
  }
  // Movies packed into the game's archives are found by their plain name too.
  if (ResourceExists(name.c_str())) {
    out->resource_name = name;
    return true;
  }
  return false;
}

// ---- The window ----

bool MakeMovieWindow(const MovieFile& file, const MovieArea& rect, int volume) {
  CloseMovie();
  auto w = std::make_unique<MovieWindow>();
  w->file = file;
  w->rect = rect;
  w->volume = std::clamp(volume, 0, 2000);
  w->level = std::clamp(MovieSoundLevel(), 0, 1000);
  if (AudioStart() == 0) w->rate = AudioOutputRate();
  std::string why;
  std::unique_ptr<MovieDecoder> dec = OpenMovieDecoder(file, w->rate, &why);
  if (!dec) {
    DebugLog(("movie: " + (file.host_path.empty() ? file.resource_name : file.host_path) + ": " + why).c_str());
    return false;
  }
  if (!dec->HasAudio()) w->rate = 0;
  w->has_video = dec->HasVideo();
  if (w->rate > 0) {
    w->feed = FeedOpen(Heard(*w));
    w->feed_opened = SystemTime();
  }
  // The picture is kept at the rectangle's size, within reason: a rectangle far larger than
  // the window is drawn from a smaller picture.
  int cw = std::max(1, ClientAreaWidth()), ch = std::max(1, ClientAreaHeight());
  w->pic_w = std::clamp<int64_t>(rect.width, 0, std::min(4096, 4 * cw));
  w->pic_h = std::clamp<int64_t>(rect.height, 0, std::min(4096, 4 * ch));
  if (w->pic_w > 0 && w->pic_h > 0) {
    w->pic_stride = (w->pic_w * 3 + 63) & ~63;
    // The scaler may write a little past the last row's pixels.
    w->pic.assign(size_t(w->pic_stride) * size_t(w->pic_h) + 64, 0);
  }
  // The window shows the movie's first picture as soon as the file is open.
  for (int packets = 0; dec->HasVideo() && dec->QueuedPictures() == 0 && packets < kStepPackets; ++packets)
    if (!dec->Step()) break;
  if (dec->QueuedPictures() > 0 && w->pic_w > 0 && w->pic_h > 0)
    w->have_picture = dec->DrawPicture(w->pic_w, w->pic_h, w->pic.data(), w->pic_stride);
  // From here on the decoder reads on its own thread. At the process's exit that thread ends before
  // the mixer's feeds it writes to are gone (handlers registered later run earlier).
  static const bool stop_at_exit = [] {
    std::atexit([] {
      if (g_win) g_win->worker.reset();
    });
    return true;
  }();
  (void)stop_at_exit;
  w->worker = std::make_unique<MovieWorker>(file, std::move(dec), w->rate, w->feed, w->feed_opened);
  g_win = std::move(w);
  ShowPicture(*g_win);
  return true;
}

bool MovieWindowOpen() { return g_win != nullptr; }

void MoviePlay() {
  if (!g_win) return;
  MovieWindow& w = *g_win;
  if (w.playing) return;
  // Play goes on from where the window stands, to the end of the data.
  int64_t at = w.position;
  w.repeat = false;
  if (w.to >= 0 || at > 0) {
    MovieProgress p = w.worker->Progress();
    int64_t end = p.at_end ? p.end_ms : -1;
    if (end >= 0 && at >= end) return;  // at the end already: nothing more to play
    StartPass(w, at, -1, SystemTime());
  } else {
    StartPass(w, 0, -1, SystemTime());
  }
  MovieStep();
}

void MoviePlayRange(int32_t from_ms, int32_t to_ms) {
  if (!g_win) return;
  MovieWindow& w = *g_win;
  w.playing = false;
  w.repeat = false;
  int64_t from = std::max<int32_t>(from_ms, 0);
  if (to_ms <= from) {
    Stop(w, from);
    return;
  }
  StartPass(w, from, to_ms, SystemTime());
  MovieStep();
}

void MoviePlayRepeat() {
  if (!g_win) return;
  MovieWindow& w = *g_win;
  w.repeat = true;
  StartPass(w, 0, -1, SystemTime());
  MovieStep();
}

bool MoviePlaying() { return g_win && g_win->playing; }

void CloseMovie() {
  if (!g_win) return;
  g_win->worker.reset();  // the thread ends before the feed it writes to
  if (g_win->feed) FeedClose(g_win->feed);
  g_win.reset();
  SetMovieArea(nullptr);
}

void CloseMovieAtRunEnd() {
  CloseMovie();
  g_hidden = 0;  // the screens that hid it ended with the run
}

void SetMovieSoundLevel(int level) {
  if (!g_win) return;
  g_win->level = std::clamp(level, 0, 1000);
  if (g_win->feed) FeedSetVolume(g_win->feed, Heard(*g_win));
}

void SetMovieCatchUp(int limit_ms, bool whole_lead) {
  g_catch_up_ms = limit_ms;
  g_catch_up_whole = whole_lead;
}

void SetMovieInProgress(bool on) { g_in_progress = on; }
bool MovieInProgress() { return g_in_progress; }

void HideMovieWindow() {
  if (++g_hidden == 1 && g_win) SetMovieArea(nullptr);
}

void ShowMovieWindow() {
  if (g_hidden == 0) return;
  if (--g_hidden == 0 && g_win) ShowPicture(*g_win);
}

namespace {
bool g_in_step = false;  // a step is under way (a box opened from inside it does not step again)
}  // namespace

void MovieStep() {
  if (!g_win || !g_win->worker || g_in_step) return;
  g_in_step = true;
  struct Done {
    ~Done() { g_in_step = false; }
  } done;
  MovieWindow& w = *g_win;
  if (w.playing) Advance(w, SystemTime());
  // The window may have changed its size since the last picture.
  if (Visible(w) && platform::Current().HasWindow()) {
    int cw = 0, ch = 0;
    platform::Current().ClientSize(&cw, &ch);
    if (cw != w.win_w || ch != w.win_h) ShowPicture(w);
  }
}

bool MovieStepUnderBox() {
  if (!g_win || !g_win->worker || g_in_step || !g_win->playing) return false;
  MovieStep();
  return g_win && g_win->playing && Visible(*g_win);
}

MovieState InspectMovie() {
  MovieState s;
  if (!g_win) return s;
  const MovieWindow& w = *g_win;
  s.open = true;
  s.playing = w.playing;
  s.repeat = w.repeat;
  s.visible = Visible(w);
  MovieProgress p = w.worker ? w.worker->Progress() : MovieProgress{};
  if (w.playing) {
    int64_t media = MediaNow(w, SystemTime());
    s.position_ms = media - PassOffsetMs(p.period_us, w.repeat ? PassAt(p.period_us, w.from, media) : 0);
  } else {
    s.position_ms = w.position;
  }
  s.volume = w.volume;
  s.heard = w.feed ? FeedVolume(w.feed) : Heard(w);
  s.rect = w.rect;
  s.feed = w.feed;
  s.pictures_shown = w.pictures_shown;
  s.decoded_to_ms = p.pictures_to;
  s.sound_decoded_ms = w.rate > 0 ? p.sound_to * 1000 / w.rate : 0;
  return s;
}

}  // namespace vk
