// Keyframe tracks: looping, holding, catch-up and value blends.
#include "graphics/sprite_track.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

// Builds a track from pairs of cell and duration, with a hold entry at the end if asked, and
// starts it at time 0. It uses EXPECT because ASSERT works only in functions returning void.
KeyTrack<int32_t> Cells(std::initializer_list<std::pair<int, int>> pairs, bool hold = false, int last = 0) {
  KeyTrack<int32_t> t;
  for (auto [c, ms] : pairs) EXPECT_TRUE(TrackAppendPair(t, c, ms));
  if (hold) {
    EXPECT_TRUE(TrackAppendHold(t, last));
  }
  TrackStart(t, 0, 0);
  return t;
}

TEST(KeyTrack, LoopsAndMarksTheWrap) {
  auto t = Cells({{0, 100}, {1, 100}});
  struct Step {
    // One round lasts 200: 199 is still in cell 1, and 200 is the wrap, which sets state 2. The
    // state stays at 2 in the second round, where 310 is 110 in. The steps share one track, so
    // their times must rise.
    int now, index, state;
  } steps[] = {{50, 0, 1}, {100, 1, 1}, {199, 1, 1}, {200, 0, 2}, {310, 1, 2}};
  for (const Step& s : steps) {
    TrackAdvance(t, s.now, true, false);
    EXPECT_EQ(t.index, s.index) << s.now;
    EXPECT_EQ(t.state, s.state) << s.now;
  }
}

TEST(KeyTrack, HoldEntryStopsOnTheLastCell) {
  auto t = Cells({{0, 100}, {1, 100}}, true, 2);
  TrackAdvance(t, 250, true, false);
  EXPECT_EQ(t.index, 2);
  EXPECT_EQ(t.values[t.index], 2);
  EXPECT_EQ(t.state, 0);
}

TEST(KeyTrack, CatchUpPassesThreeEntriesInASlowFrame) {
  auto t = Cells({{0, 100}, {1, 100}, {2, 100}, {3, 100}, {4, 100}});
  int64_t f = TrackAdvance(t, 350, true, false);
  // Three entries of 100 are passed in one call. The start moves on to 300, and the remaining 50
  // is returned as the time within entry 3.
  EXPECT_EQ(t.index, 3);
  EXPECT_EQ(f, 50);
  EXPECT_EQ(t.start, 300);
}

TEST(KeyTrack, WithoutCatchUpOneEntryPerStep) {
  auto t = Cells({{0, 100}, {1, 100}, {2, 100}, {3, 100}});
  TrackAdvance(t, 350, false, false);
  EXPECT_EQ(t.index, 1);
}

TEST(KeyTrack, PairsBeyondTheBoundAreRefused) {
  KeyTrack<int32_t> t;
  int fitted = 0;
  for (int i = 0; i < 70; ++i) fitted += TrackAppendPair(t, i, 10);
  EXPECT_EQ(fitted, kTrackPairs);
  // The pairs leave one entry free for a hold, so even a full track can end in one; a second hold
  // finds no room.
  EXPECT_TRUE(TrackAppendHold(t, 5));
  EXPECT_FALSE(TrackAppendHold(t, 6));
  EXPECT_EQ(t.count, kTrackEntries);
}

TEST(KeyTrack, TransparencyFadesFromThePreviousValueAndHolds) {
  KeyTrack<int32_t> t;
  TrackAppendPair(t, 255, 500);
  TrackAppendHold(t, 255);
  TrackStart(t, 1000, 0);
  int64_t f = TrackAdvance(t, 1250, true, true);
  // Weights the target by the time passed and the previous value by the time left, which gives
  // 127.
  EXPECT_EQ(TrackTransparency(t, f), (250 * 255 + 250 * 0) / 500);
  f = TrackAdvance(t, 1499, true, true);
  EXPECT_EQ(TrackTransparency(t, f), 499 * 255 / 500);
  f = TrackAdvance(t, 1500, true, true);
  EXPECT_EQ(t.state, 0);
  EXPECT_EQ(TrackTransparency(t, f), 255);
}

TEST(KeyTrack, TransparencyCarriesTheLeftValueIntoTheNextEntry) {
  KeyTrack<int32_t> t;
  TrackAppendPair(t, 100, 100);
  TrackAppendPair(t, 200, 100);
  TrackStart(t, 0, 0);
  int64_t f = TrackAdvance(t, 150, true, true);
  EXPECT_EQ(t.previous, 100);
  // 150 is 50 into the second pair, halfway from 100 to 200.
  EXPECT_EQ(TrackTransparency(t, f), 150);
  f = TrackAdvance(t, 250, true, true);  // wrapped: from 200 back towards 100
  EXPECT_EQ(t.previous, 200);
  EXPECT_EQ(TrackTransparency(t, f), 150);
}

TEST(KeyTrack, ScaleBlendsWithoutClamping) {
  KeyTrack<float> t;
  TrackAppendPair(t, 3.0f, 100);
  TrackAppendHold(t, 3.0f);
  TrackStart(t, 0, 1.0f);
  int64_t f = TrackAdvance(t, 50, true, true);
  // Halfway from the start scale 1.0 to 3.0.
  EXPECT_FLOAT_EQ(TrackScale(t, f), 2.0f);
}

TEST(KeyTrack, SyncStartRoundsDownToTheCycle) {
  auto t = Cells({{0, 100}, {1, 150}});
  // A cycle lasts 250, and 1234 - 1234 % 250 = 1000.
  EXPECT_EQ(TrackSyncStart(t, 1234), 1000);
  KeyTrack<int32_t> zero;
  TrackAppendPair(zero, 0, 0);
  // A cycle of length 0 has nothing to round to and cannot be divided by, so the time comes back
  // unchanged.
  EXPECT_EQ(TrackSyncStart(zero, 1234), 1234);
}

}  // namespace
}  // namespace vk
