// Fed sound: rings of stereo 16-bit frames written by a decoder of the engine's own (the movie player)
// at absolute frame positions and summed by the mixer at the output rate.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "sound/audio.h"

namespace vk {
namespace {

// The ring holds frames from position up to position + kFeedFrames, with frame n in slot n %
// kFeedFrames. Slots not yet written in that span are zero, so gaps play as silence.
struct Feed {
  int32_t id = 0;
  std::vector<int16_t> ring = std::vector<int16_t>(size_t(kFeedFrames) * 2, 0);
  int64_t position = 0;  // frames mixed
  int gain = 65536;
  int volume = 1000;
};

std::mutex g_feed_mutex;
std::vector<std::unique_ptr<Feed>> g_feeds;
// Ids start at 1, which lets the movie window use 0 for no feed.
int32_t g_feed_counter = 0;

// The caller must hold g_feed_mutex for as long as it uses the pointer, since FeedClose may
// destroy the feed.
Feed* Find(int32_t id) {
  for (auto& f : g_feeds)
    if (f->id == id) return f.get();
  return nullptr;
}

// Volume 1000 is unity in 16.16 fixed point: 500 gives 32768, and 2000 or more gives 131072.
int GainFor(int volume) { return int(int64_t(std::clamp(volume, 0, 2000)) * 65536 / 1000); }

}  // namespace

int32_t FeedOpen(int volume) {
  auto f = std::make_unique<Feed>();
  f->volume = std::clamp(volume, 0, 2000);
  f->gain = GainFor(volume);
  std::lock_guard lock(g_feed_mutex);
  if (++g_feed_counter <= 0) g_feed_counter = 1;
  f->id = g_feed_counter;
  g_feeds.push_back(std::move(f));
  return g_feed_counter;
}

int FeedWrite(int32_t id, int64_t at, const int16_t* samples, int count) {
  std::lock_guard lock(g_feed_mutex);
  Feed* f = Find(id);
  if (!f || count <= 0) return 0;
  // Frames already mixed are dropped, as are those too far ahead for the ring. With position 1000,
  // a write of 300 frames at 900 stores 1000 to 1199 and returns 200.
  int64_t begin = std::max(at, f->position);
  int64_t end = std::min(at + count, f->position + kFeedFrames);
  for (int64_t n = begin; n < end; ++n) {
    size_t slot = size_t(n % kFeedFrames) * 2;
    size_t from = size_t(n - at) * 2;
    f->ring[slot] = samples[from];
    f->ring[slot + 1] = samples[from + 1];
  }
  return end > begin ? int(end - begin) : 0;
}

int64_t FeedPosition(int32_t id) {
  std::lock_guard lock(g_feed_mutex);
  Feed* f = Find(id);
  return f ? f->position : -1;
}

void FeedSetVolume(int32_t id, int volume) {
  std::lock_guard lock(g_feed_mutex);
  if (Feed* f = Find(id)) {
    f->volume = std::clamp(volume, 0, 2000);
    f->gain = GainFor(volume);
  }
}

int FeedVolume(int32_t id) {
  std::lock_guard lock(g_feed_mutex);
  Feed* f = Find(id);
  return f ? f->volume : -1;
}

void FeedClose(int32_t id) {
  std::lock_guard lock(g_feed_mutex);
  g_feeds.erase(std::remove_if(g_feeds.begin(), g_feeds.end(), [id](const auto& f) { return f->id == id; }),
                g_feeds.end());
}

void CloseAllFeeds() {
  std::lock_guard lock(g_feed_mutex);
  // The counter keeps its value, so an old id does not match the next feed opened.
  g_feeds.clear();
}

void MixFeeds(int32_t* acc, int frames) {
  std::lock_guard lock(g_feed_mutex);
  for (auto& f : g_feeds) {
    const int gain = f->gain;
    for (int i = 0; i < frames; ++i) {
      size_t slot = size_t((f->position + i) % kFeedFrames) * 2;
      // The product needs 64 bits: 32767 * 131072 overflows 32.
      acc[2 * i] += int32_t((int64_t(f->ring[slot]) * gain) >> 16);
      acc[2 * i + 1] += int32_t((int64_t(f->ring[slot + 1]) * gain) >> 16);
      // Played frames become silence, so that a writer that falls behind leaves no old sound.
      f->ring[slot] = f->ring[slot + 1] = 0;
    }
    // Time advances even when nothing was written.
    f->position += frames;
  }
}

}  // namespace vk
