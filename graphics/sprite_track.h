// Keyframe tracks of sprites (frame cells, transparency, scales), evaluated from the script clock.
#pragma once
#include <cstdint>
#include <cstdlib>

namespace vk {

// A track holds up to 63 (value, time) pairs plus the final hold entry.
constexpr int kTrackEntries = 64;
constexpr int kTrackPairs = 63;
// An entry with a time below 0 holds: the track stops on it.
constexpr int32_t kHoldTime = -1;

// Track states: 0 stopped, 1 running, 2 running after having wrapped around at least once.
template <typename V>
struct KeyTrack {
  int state = 0;
  int32_t start = 0;     // clock at which the current entry began
  int32_t duration = 0;  // time of the current entry
  int index = 0;
  int count = 0;
  V previous{};  // value the current entry moves away from (transparency and scales)
  V values[kTrackEntries]{};
  int32_t times[kTrackEntries]{};
};

// Clock difference that survives the 32-bit wrap of the millisecond clock.
inline int32_t ClockDiff(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int64_t ClockElapsed(int32_t now, int32_t start) {
  return std::llabs(static_cast<int64_t>(ClockDiff(now, start)));
}

// Appends one (value, time) pair; false when the pairs are full.
template <typename V>
bool TrackAppendPair(KeyTrack<V>& t, V value, int32_t time) {
  if (t.count >= kTrackPairs) return false;
  t.values[t.count] = value;
  t.times[t.count] = time;
  ++t.count;
  return true;
}

// Appends the final hold entry; false when the track is full.
template <typename V>
bool TrackAppendHold(KeyTrack<V>& t, V value) {
  if (t.count >= kTrackEntries) return false;
  t.values[t.count] = value;
  t.times[t.count] = kHoldTime;
  ++t.count;
  return true;
}

// Starts the track at its first entry.
template <typename V>
void TrackStart(KeyTrack<V>& t, int32_t start, V previous) {
  t.index = 0;
  t.start = start;
  t.previous = previous;
  t.duration = t.count > 0 ? t.times[0] : kHoldTime;
  t.state = t.count > 0 ? 1 : 0;
}

// Start time of a synchronised track: the clock rounded down to a multiple of the sum of its times.
template <typename V>
int32_t TrackSyncStart(const KeyTrack<V>& t, int32_t now) {
  int64_t sum = 0;
  for (int i = 0; i < t.count; ++i)
    if (t.times[i] > 0) sum += t.times[i];
  if (sum <= 0) sum = 1;
  int64_t n = static_cast<int64_t>(now);
  int64_t r = n % sum;
  if (r < 0) r += sum;
  return static_cast<int32_t>(n - r);
}

// Advances the track to the clock. Returns the time into the current entry.
// With catch_up a slow frame passes as many entries as the elapsed time covers
// (at most 100), so that the animation keeps its pace instead of slowing down.
// With carry, the value of each entry left behind becomes the previous value.
template <typename V>
int64_t TrackAdvance(KeyTrack<V>& t, int32_t now, bool catch_up, bool carry) {
  if (t.state == 0 || t.count <= 0) return 0;
  int64_t f = ClockElapsed(now, t.start);
  if (t.duration >= 0 && f >= t.duration) {
    for (int guard = 0; guard < 100; ++guard) {
      f -= t.duration;
      if (carry) t.previous = t.values[t.index];
      if (++t.index >= t.count) {
        t.index = 0;
        t.state = 2;
      }
      t.duration = t.times[t.index];
      if (t.duration < 0) break;
      if (!catch_up || f <= t.duration) break;
    }
    if (f < 0) f = 0;
    t.start = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(f));
  }
  if (t.duration < 0) {
    t.state = 0;
    f = 0;
  }
  return f;
}

// Transparency of the track after advancing: integer blend clamped to 0 ... 255.
int32_t TrackTransparency(const KeyTrack<int32_t>& t, int64_t f);
// Scale of the track after advancing: float blend without clamping.
float TrackScale(const KeyTrack<float>& t, int64_t f);

}  // namespace vk
