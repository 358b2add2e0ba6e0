// Value blends of the sprite keyframe tracks.
#include "graphics/sprite_track.h"

namespace vk {

int32_t TrackTransparency(const KeyTrack<int32_t>& t, int64_t f) {
  if (t.count <= 0) return t.previous;
  int32_t value = t.values[t.index];
  int64_t d = t.duration;
  int64_t v;
  // A hold entry has duration -1; it and a zero time take the value at once, which also avoids
  // dividing by zero.
  if (d < 1) {
    v = value;
  } else {
    // TrackAdvance without catch_up can return more than the new duration: 250 elapsed over
    // entries of 100 gives f = 150.
    if (f > d) f = d;
    if (f < 0) f = 0;
    v = (f * value + (d - f) * static_cast<int64_t>(t.previous)) / d;
  }
  if (v < 0) v = 0;
  if (v > 254) v = 255;
  return static_cast<int32_t>(v);
}

float TrackScale(const KeyTrack<float>& t, int64_t f) {
  if (t.count <= 0) return t.previous;
  float value = t.values[t.index];
  int64_t d = t.duration;
  if (d < 1) return value;
  if (f > d) f = d;
  if (f < 0) f = 0;
  // Going from 1.0 to 2.0, 25 into 100 gives 1.25.
  return static_cast<float>((static_cast<double>(f) * value + static_cast<double>(d - f) * t.previous) /
                            static_cast<double>(d));
}

}  // namespace vk
