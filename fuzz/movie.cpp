// Fuzz target: a movie held in memory opened through the engine's reader, a few pictures and
// sounds decoded, scaled and converted, a seek back to the start and a few more, then the start
// once more as a loop's next pass that follows on the time line.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/movie_decoder.h"

namespace {
void Decode(vk::MovieDecoder& d, int packets, int64_t first_frame) {
  std::vector<uint8_t> picture(size_t(64 * 3) * 48 + 64);
  vk::MovieScaler scaler;
  for (int i = 0; i < packets && d.Step(); ++i) {
    while (d.QueuedPictures() > 0) {
      if (i % 2 == 0) {
        d.DrawPicture(61, 47, picture.data(), 64 * 3);
        d.DropPicture();
      } else {
        auto p = d.TakePicture();
        if (!p) __builtin_trap();
        scaler.Draw(p->Frame(), 33, 17, picture.data(), 64 * 3);
      }
    }
    for (const vk::MovieAudioChunk& c : d.Audio())
      if (c.samples.size() % 2 != 0 || c.first < first_frame) __builtin_trap();
    d.Audio().clear();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  auto d = vk::MovieDecoder::Open(vk::MemoryReader(data, size), size, 44100, &why);
  if (!d) return 0;
  if (!d->HasVideo() && !d->HasAudio()) __builtin_trap();
  Decode(*d, 64, 0);
  if (d->Seek(0)) Decode(*d, 16, 0);
  if (d->EndMs() < 0) __builtin_trap();
  d->Audio().clear();
  if (d->Restart(0, 1000, 44100, true)) Decode(*d, 16, 44100);
  return 0;
}
