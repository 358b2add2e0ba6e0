// Tests of the sound decoders: ADPCM blocks, the WAV chunk walk, Ogg Vorbis and voice time compression.
#include <random>

#include "sound_fixture.h"

namespace vk::test {
namespace {

// Parses an in-memory file and expects success. A failed parse is only recorded, because ASSERT_
// cannot be used in a function that returns a value; the caller then goes on with whatever info
// holds.
WavInfo ParseOk(const std::string& file) {
  WavInfo info;
  std::string why;
  EXPECT_TRUE(
      ParseWav(MemoryReader(reinterpret_cast<const uint8_t*>(file.data()), file.size()), file.size(), &info, &why))
      << why;
  return info;
}

// True when the parser refuses the file. The parser writes its reason into the caller's string,
// and the half-filled WavInfo is dropped.
bool ParseFails(const std::string& file, std::string* why) {
  WavInfo info;
  return !ParseWav(MemoryReader(reinterpret_cast<const uint8_t*>(file.data()), file.size()), file.size(), &info, why);
}

// Microsoft ADPCM as its description reads: unpack every nibble first, then run
// each channel's predictor over its own nibbles.
std::vector<int16_t> ReferenceAdpcm(const uint8_t* blk, int block_align, int channels, const int16_t coef[][2]) {
  // Step factors in 1/256, indexed by the raw nibble rather than its signed value: code 0 scales
  // the step by 230/256, code 8 (that is, -8) by 768/256 = 3.
  static const int adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
  // Little-endian 16-bit read; the cast to int16_t restores the sign before widening to int.
  auto s16 = [&](int at) { return int(int16_t(blk[at] | blk[at + 1] << 8)); };
  // The header takes 7 bytes per channel and itself carries two samples. A mono block of 9 bytes
  // has 2 data bytes, so 4 nibbles + 2 = 6 samples; a stereo block of 256 has 242 * 2 / 2 + 2 =
  // 244 per channel.
  int per_block = (block_align - 7 * channels) * 2 / channels + 2;
  std::vector<std::vector<int>> chan(static_cast<size_t>(channels));
  std::vector<int> nibbles;
  for (int i = 7 * channels; i < block_align; ++i) {
    // The high nibble comes first in time; in stereo it belongs to the left channel and the low
    // one to the right.
    nibbles.push_back(blk[i] >> 4);
    nibbles.push_back(blk[i] & 15);
  }
  for (int c = 0; c < channels; ++c) {
    // Header fields are grouped by kind, not by channel. In stereo the predictor indices sit at
    // bytes 0 and 1, the steps at 2 and 4, the newer samples at 6 and 8, the older ones at 10 and
    // 12.
    int pred = blk[c], delta = s16(channels + 2 * c), s1 = s16(3 * channels + 2 * c), s2 = s16(5 * channels + 2 * c);
    std::vector<int>& o = chan[size_t(c)];
    // The header stores the newer sample first, but playback order needs the older one first.
    o = {s2, s1};
    for (int k = 0; k < per_block - 2; ++k) {
      int n = nibbles[size_t(k * channels + c)];
      // Two's complement of four bits: 7 stays 7, 15 becomes -1, 8 becomes -8.
      int sn = n & 8 ? n - 16 : n;
      // Floor rounds towards minus infinity, as an arithmetic shift by 8 does. Integer division
      // would truncate towards zero: a sum of -1 must give -1, not 0.
      int p = int(std::floor((s1 * coef[pred][0] + s2 * coef[pred][1]) / 256.0));
      int v = std::min(32767, std::max(-32768, p + sn * delta));
      // The step changes only after v has used the old one, and it never falls below 16.
      delta = std::max(16, adapt[n] * delta / 256);
      s2 = s1;
      s1 = v;
      o.push_back(v);
    }
  }
  std::vector<int16_t> out;
  // Interleaves the channels again, one sample of each per frame, to match the decoder's output
  // layout.
  for (int k = 0; k < per_block; ++k)
    for (int c = 0; c < channels; ++c) out.push_back(int16_t(chan[size_t(c)][size_t(k)]));
  return out;
}

TEST(Adpcm, HandWorkedMonoBlock) {
  // Pair 0 predicts the last sample; delta 16; samples 100 then 50 (older first in the output).
  std::string body = AdpcmFmt(1, 22050, 9);
  std::string block;
  block.push_back(0);
  Put16(&block, 16);
  Put16(&block, 100);
  Put16(&block, 50);
  block.push_back(char(0x1F));  // +1 then -1
  block.push_back(char(0x70));  // +7 then 0
  WavInfo w = ParseOk(Riff(Chunk("fmt ", body) + Chunk("data", block)));
  ASSERT_EQ(w.samples_per_block, 6);
  std::vector<int16_t> out;
  DecodeAdpcm(w, reinterpret_cast<const uint8_t*>(block.data()), block.size(), &out);
  // 100+16=116 (delta 230*16/256 -> 16), 116-16=100, 100+7*16=212, then 212+0.
  EXPECT_EQ(out, (std::vector<int16_t>{50, 100, 116, 100, 212, 212}));
}

TEST(Adpcm, RandomBlocksMatchReference) {
  // A fixed seed gives the same blocks on every run, so a reported mismatch can be reproduced.
  std::mt19937 rng(7);
  for (int channels = 1; channels <= 2; ++channels) {
    // The smallest size has a single data byte: 4 samples in mono, 3 per channel in stereo.
    for (int block_align : {7 * channels + 1, 256, 1024}) {
      std::string body = AdpcmFmt(channels, 44100, block_align);
      std::string data;
      // Several blocks in a row show that the decoder restarts its predictor state from each
      // header.
      for (int b = 0; b < 3; ++b) {
        std::string blk;
        // Predictor indices 0 to 6 stay inside the seven standard pairs; the steps that follow lie
        // between 16 and 615, and the two starting samples may be any 16-bit value.
        for (int c = 0; c < channels; ++c) blk.push_back(char(rng() % 7));
        for (int c = 0; c < channels; ++c) Put16(&blk, uint16_t(16 + rng() % 600));
        for (int c = 0; c < 2 * channels; ++c) Put16(&blk, uint16_t(rng()));
        // Mostly codes that shrink the step, as an encoder's output does; some of every kind.
        auto code = [&] { return rng() % 16 ? int(rng() % 2 ? rng() % 2 : 14 + rng() % 2) : int(rng() % 16); };
        while (int(blk.size()) < block_align) blk.push_back(char(code() << 4 | code()));
        data += blk;
      }
      WavInfo w = ParseOk(Riff(Chunk("fmt ", body) + Chunk("data", data)));
      std::vector<int16_t> got;
      DecodeAdpcm(w, reinterpret_cast<const uint8_t*>(data.data()), data.size(), &got);
      std::vector<int16_t> want;
      for (int b = 0; b < 3; ++b) {
        auto r = ReferenceAdpcm(reinterpret_cast<const uint8_t*>(data.data()) + b * block_align, block_align, channels,
                                kStdCoef);
        want.insert(want.end(), r.begin(), r.end());
      }
      // The sizes must agree before the loop, which indexes want by positions in got.
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "channels " << channels << " block " << block_align << " sample " << i;
      // The size computed ahead of decoding is in bytes, two for each 16-bit sample.
      EXPECT_EQ(AdpcmOutputBytes(w, data.size()), got.size() * 2);
    }
  }
}

TEST(Adpcm, UnknownCoefficientPairGivesSilentBlock) {
  std::string body = AdpcmFmt(1, 22050, 64);
  // Every header word and code is large, so decoding this block with some other pair would be
  // clearly audible; zeros can only mean that it was silenced.
  std::string blk(64, char(0x77));
  blk[0] = 9;  // only 7 pairs
  WavInfo w = ParseOk(Riff(Chunk("fmt ", body) + Chunk("data", blk)));
  std::vector<int16_t> out;
  DecodeAdpcm(w, reinterpret_cast<const uint8_t*>(blk.data()), blk.size(), &out);
  ASSERT_EQ(out.size(), size_t(w.samples_per_block));
  for (int16_t v : out) EXPECT_EQ(v, 0);
}

TEST(Wav, ChunkWalk) {
  // FmtBody takes the tag, channels, rate, bits and block alignment in that order.
  std::string fmt = Chunk("fmt ", FmtBody(1, 2, 44100, 16, 4));
  std::string data = Chunk("data", std::string(4003, 'x'));  // not a whole number of frames
  // A padded odd chunk, an unpadded odd chunk, and data before the format (skipped).
  std::string padded = Chunk("LIST", "abc") + std::string(1, '\0');
  std::string unpadded = Chunk("junk", "abc");
  struct Case {
    const char* what;
    std::string file;
    uint32_t size;
  } cases[] = {
      {"plain", Riff(fmt + data), 4000},
      {"padded odd chunk", Riff(padded + fmt + data), 4000},
      {"unpadded odd chunk", Riff(unpadded + fmt + data), 4000},
      {"data before format", Riff(Chunk("data", "zz") + fmt + data), 4000},
  };
  for (const Case& c : cases) {
    WavInfo w = ParseOk(c.file);
    // 4003 bytes hold 1000 whole frames of 4 bytes; the last 3 bytes are dropped.
    EXPECT_EQ(w.data_size, c.size) << c.what;
    // 35280 bytes are 8820 stereo 16-bit frames, a fifth of a second at 44100 Hz.
    EXPECT_EQ(w.read_chunk, 35280u) << c.what;
    EXPECT_EQ(w.output, (PcmFormat{2, 44100, 16})) << c.what;
    // The offset counts from the start of the file. Had the walk taken the early data chunk, "zz"
    // would show up here.
    EXPECT_EQ(c.file.substr(size_t(w.data_offset), 4), "xxxx") << c.what;
  }
}

TEST(Wav, SizesAreBoundedByTheFile) {
  // The data chunk claims a megabyte but the file ends after 1000 bytes.
  std::string file = Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 8, 1)) + Chunk("data", std::string(1000, 'a'), 1 << 20));
  WavInfo w = ParseOk(file);
  EXPECT_EQ(w.data_size, 1000u);
  // The size claimed in the chunk header is kept beside the bounded one.
  EXPECT_EQ(w.declared_data_size, 1u << 20);
  EXPECT_EQ(w.output, (PcmFormat{1, 22050, 8}));
}

TEST(Wav, ChunkSizesOfOtherFormats) {
  // ADPCM: 8820 rounded down to whole blocks, four times that written; wider blocks read one at a time.
  WavInfo a = ParseOk(Riff(Chunk("fmt ", AdpcmFmt(2, 44100, 2048)) + Chunk("data", std::string(4096, 0))));
  // 8820 / 2048 gives 4 whole blocks, so 4 * 2048 = 8192, although the file holds only 4096 bytes
  // of data.
  EXPECT_EQ(a.read_chunk, 8192u);
  EXPECT_EQ(a.write_chunk, 4 * 8192u);
  EXPECT_EQ(a.output, (PcmFormat{2, 44100, 16}));
  WavInfo wide = ParseOk(Riff(Chunk("fmt ", AdpcmFmt(1, 44100, 10000)) + Chunk("data", std::string(10000, 0))));
  // 8820 / 10000 would give no block at all, so one whole block is the minimum.
  EXPECT_EQ(wide.read_chunk, 10000u);
  // An unknown tag plays silence at 16 bits.
  WavInfo u = ParseOk(Riff(Chunk("fmt ", FmtBody(85, 2, 32000, 0, 6)) + Chunk("data", std::string(600, 1))));
  EXPECT_EQ(u.tag, 85);
  EXPECT_EQ(u.output, (PcmFormat{2, 32000, 16}));
  EXPECT_EQ(u.data_size, 600u);
}

TEST(Wav, DamagedFilesAreRefused) {
  // Sound data shared by the cases that append it, so their refusal comes from the format chunk or
  // its absence.
  std::string data = Chunk("data", std::string(100, 0));
  // The size in the last case is near the 32-bit limit: added to an offset of 20 in 32 bits,
  // 0xFFFFFFF0 would wrap round to 4 and seem to lie inside the file.
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"header only", Riff("")},
      {"no format", Riff(data)},
      {"no data", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 16, 2)))},
      {"short format", Riff(Chunk("fmt ", std::string(8, 0)) + data)},
      {"format past the end", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 16, 2), 4000))},
      {"zero block alignment", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 16, 0)) + data)},
      {"seven channels", Riff(Chunk("fmt ", FmtBody(1, 7, 22050, 16, 14)) + data)},
      {"zero rate", Riff(Chunk("fmt ", FmtBody(1, 1, 0, 16, 2)) + data)},
      {"24-bit", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 24, 3)) + data)},
      {"ADPCM without table", Riff(Chunk("fmt ", FmtBody(2, 1, 22050, 4, 256)) + data)},
      {"ADPCM table cut short", Riff(Chunk("fmt ", AdpcmFmt(1, 22050, 256).substr(0, 30)) + data)},
      {"ADPCM block below header", Riff(Chunk("fmt ", AdpcmFmt(2, 22050, 10)) + data)},
      {"chunk size past the end", Riff(Chunk("LIST", "", 0xFFFFFFF0))},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a reason left by an earlier one cannot satisfy the check below.
    std::string why;
    EXPECT_TRUE(ParseFails(c.file, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(Ogg, DecodesAGeneratedFile) {
  const int rate = 22050, frames = rate;  // one second of 441 Hz
  for (int channels = 1; channels <= 2; ++channels) {
    std::string file = EncodeOgg(channels, rate, SineF(frames, rate, 441.0, 0.5, channels));
    OggDecoder dec;
    std::string why;
    ASSERT_TRUE(dec.Open(MemoryReader(reinterpret_cast<const uint8_t*>(file.data()), file.size()), file.size(), &why))
        << why;
    EXPECT_EQ(dec.Format(), (PcmFormat{channels, rate, 16}));
    // Decode counts single samples, not frames; the buffer holds 1000 frames for either channel
    // count.
    std::vector<int16_t> all, part(1000 * size_t(channels));
    size_t got;
    while ((got = dec.Decode(part.data(), part.size())) > 0)
      all.insert(all.end(), part.begin(), part.begin() + long(got));
    EXPECT_TRUE(dec.AtEnd());
    size_t out_frames = all.size() / size_t(channels);
    EXPECT_GE(out_frames, size_t(frames) - 2048);
    EXPECT_LE(out_frames, size_t(frames) + 2048);
    // 441 Hz crosses zero upwards 441 times a second; the peak stays near half scale.
    int ups = 0, peak = 0;
    for (size_t i = 1; i < out_frames; ++i) {
      // Only the first channel is examined.
      int a = all[(i - 1) * size_t(channels)], b = all[i * size_t(channels)];
      if (a < 0 && b >= 0) ++ups;
      peak = std::max(peak, std::abs(b));
    }
    EXPECT_NEAR(ups, 441, 15);
    // An amplitude of 0.5 is about 16384 in 16 bits; the margin allows for lossy coding.
    EXPECT_NEAR(peak, 16384, 2500);
  }
}

TEST(Ogg, DamagedFilesAreRefusedOrEndCleanly) {
  // Noise makes the file long enough that its headers are a small part of it.
  std::vector<float> pcm = SineF(3 * 22050, 22050, 300.0, 0.5);
  std::mt19937 rng(3);
  // Adds between -0.1 and just under 0.1 to a sine of amplitude 0.5, so the sum stays below full
  // scale.
  for (float& v : pcm) v += float(rng() % 1000) / 5000.0f - 0.1f;
  std::string good = EncodeOgg(1, 22050, pcm);
  // Guarantees that the middle of the file, where the damage below begins, lies at least 7500
  // bytes in, well past the headers.
  ASSERT_GT(good.size(), 15000u);
  std::string not_ogg(5000, 'q');
  std::string headers_only = good.substr(0, 200);
  std::string cut = good.substr(0, good.size() / 2);
  std::string garbled = good;
  for (size_t i = good.size() / 2; i < good.size() / 2 + 300; ++i) garbled[i] = char(i * 31);
  std::string why;
  for (const std::string* f : {&not_ogg, &headers_only}) {
    OggDecoder dec;
    EXPECT_FALSE(dec.Open(MemoryReader(reinterpret_cast<const uint8_t*>(f->data()), f->size()), f->size(), &why));
  }
  // With the headers intact, opening must succeed. The damage may cost sound, but decoding must
  // still deliver some, reach 0 and not yield more than the original length plus a margin.
  for (const std::string* f : {&cut, &garbled}) {
    OggDecoder dec;
    ASSERT_TRUE(dec.Open(MemoryReader(reinterpret_cast<const uint8_t*>(f->data()), f->size()), f->size(), &why));
    std::vector<int16_t> part(4096);
    size_t total = 0, got;
    while ((got = dec.Decode(part.data(), part.size())) > 0) total += got;
    EXPECT_GT(total, 0u);
    EXPECT_LT(total, 3 * 22050u + 2048u);
  }
}

TEST(TimeCompression, KeepsAboutHalfCutAtFallingZeroCrossings) {
  std::vector<int16_t> s = Sine(22050, 22050, 220.0, 8000.0);
  // CompressTime works in place, so the original is kept for comparing lengths.
  std::vector<int16_t> c = s;
  CompressTime(&c);
  EXPECT_NEAR(double(c.size()) / double(s.size()), 0.5, 0.05);
  // The joins fall where the wave crosses zero downwards, so no sample jumps far.
  int worst = 0;
  for (size_t i = 1; i < c.size(); ++i) worst = std::max(worst, std::abs(c[i] - c[i - 1]));
  // The sine itself moves by at most about 8000 * 2 * pi * 220 / 22050 = 501 per sample; a join
  // from crest to trough would jump by up to 16000.
  EXPECT_LT(worst, 800);
  // Without any crossing, windows of 256 samples alternate: dropped, kept.
  std::vector<int16_t> flat(2048, 5);
  // A ramp from 0 to 2047 never goes below zero, and each value equals its own index, so an output
  // sample tells where it came from.
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = int16_t(i);
  std::vector<int16_t> f = flat;
  CompressTime(&f);
  // Of the 8 windows, those starting at 256, 768 and 1280 remain; the last one, from 1792, is not
  // in the result.
  ASSERT_EQ(f.size(), 3u * 256u);
  EXPECT_EQ(f[0], 256);
  EXPECT_EQ(f[256], 768);
  EXPECT_EQ(f[512], 1280);
}

}  // namespace
}  // namespace vk::test
