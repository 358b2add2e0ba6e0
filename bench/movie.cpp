// Speed of movie playback: decoding and scaling one picture of a 640 x 480 MPEG-1 movie, and the
// movie step per picture (the decoding thread's work, then the picture scaled into the window).
#include "sound/movie.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "graphics/present.h"
#include "platform/platform.h"
#include "sound/audio.h"
#include "sound/movie_decoder.h"
#include "tests/sound/movie_encode.h"

namespace {

using namespace vk;

// A 4-second movie of textured 640 x 480 pictures at 25 per second with its sound, made once.
const std::string& MovieBytes(int width, int height) {
  static std::string bytes[2];
  std::string& b = bytes[width == 640 ? 0 : 1];
  if (b.empty()) {
    std::string path = "/tmp/vk-bench-movie-" + std::to_string(getpid()) + ".mpg";
    test::MovieShape shape;
    shape.width = width;
    shape.height = height;
    shape.frames = 100;
    shape.textured = true;
    shape.bit_rate = 1500000;
    std::string why;
    if (!test::WriteMovie(path, shape, &why)) return b;
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    b = ss.str();
    std::filesystem::remove(path);
  }
  return b;
}

// One picture decoded and scaled into a blue-green-red picture of the given size.
void DecodeAndDraw(benchmark::State& state, int src_w, int src_h, int dst_w, int dst_h) {
  const std::string& movie = MovieBytes(src_w, src_h);
  if (movie.empty()) {
    state.SkipWithError("no encoder");
    return;
  }
  auto d = MovieDecoder::Open(MemoryReader(reinterpret_cast<const uint8_t*>(movie.data()), movie.size()), movie.size(),
                              44100, nullptr);
  if (!d) {
    state.SkipWithError("does not open");
    return;
  }
  int stride = (dst_w * 3 + 63) & ~63;
  std::vector<uint8_t> out(size_t(stride) * size_t(dst_h) + 64);
  for (auto _ : state) {
    while (d->QueuedPictures() == 0) {
      if (!d->Step() && d->QueuedPictures() == 0) d->Seek(0);
      d->Audio().clear();
    }
    d->DrawPicture(dst_w, dst_h, out.data(), stride);
    d->DropPicture();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_DecodeDraw640(benchmark::State& s) { DecodeAndDraw(s, 640, 480, 640, 480); }
void BM_DecodeDraw320Scaled640(benchmark::State& s) { DecodeAndDraw(s, 320, 240, 640, 480); }
BENCHMARK(BM_DecodeDraw640)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeDraw320Scaled640)->Unit(benchmark::kMicrosecond);

uint32_t g_clock = 1000;

// The movie window in the headless backend, stepped 40 ms (one picture) at a time. With
// `worker_ahead` each timed step comes once the decoding thread has the picture and sound of the
// moment (outside the timing), as when a game's passes come at real time; without, the clock
// jumps at once and the step waits for the thread. The CPU column is the main thread's own work;
// ProcessCPU adds the decoding thread's.
void MovieSteps(benchmark::State& state, bool worker_ahead) {
  const std::string& movie = MovieBytes(640, 480);
  std::string path = "/tmp/vk-bench-movie-step-" + std::to_string(getpid()) + ".mpg";
  std::ofstream(path, std::ios::binary) << movie;
  SetClockSource([] { return g_clock; });
  SetAudioOutputKind(AudioOutputKind::Manual);
  AudioStart();
  platform::SelectBackend("headless");
  platform::Current().CreateWindow("bench", 640, 480);
  SetClientArea(640, 480);
  SetMovieCatchUp(1000, false);
  MovieFile f;
  f.host_path = path;
  if (!MakeMovieWindow(f, MovieArea{0, 0, 640, 480}, 1000)) {
    state.SkipWithError("does not open");
    return;
  }
  MoviePlayRepeat();
  std::vector<int16_t> mix(size_t(1764) * 2);
  for (auto _ : state) {
    g_clock += 40;
    if (worker_ahead) {
      state.PauseTiming();
      for (int spins = 0; spins < 2000; ++spins) {
        MovieState m = InspectMovie();
        if (m.decoded_to_ms > m.position_ms + 40 && m.sound_decoded_ms > m.position_ms + 40) break;
        usleep(500);
      }
      state.ResumeTiming();
    }
    MovieStep();
    MixAudio(mix.data(), 1764);  // the output takes the picture's 40 ms of sound
  }
  state.SetItemsProcessed(state.iterations());
  CloseMovie();
  AudioShutdown();
  SetMovieCatchUp(25, false);
  SetClockSource(nullptr);
  std::filesystem::remove(path);
}
void BM_MovieStepPerPicture(benchmark::State& s) { MovieSteps(s, false); }
void BM_MovieStepPerPictureThreadAhead(benchmark::State& s) { MovieSteps(s, true); }
BENCHMARK(BM_MovieStepPerPicture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovieStepPerPicture)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_MovieStepPerPictureThreadAhead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
