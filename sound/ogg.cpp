// Ogg Vorbis decoding: pages from 4096-byte blocks of the file, packets into libvorbis, 16-bit PCM out.
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/decode.h"

namespace vk {

struct OggDecoder::State {
  ogg_sync_state sync;
  ogg_stream_state stream;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  bool stream_ready = false, dsp_ready = false;
  bool last_page = false, at_end = false;
  ByteReader read;
  uint64_t size = 0, position = 0;

  State() {
    ogg_sync_init(&sync);
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
  }
  ~State() {
    if (dsp_ready) {
      vorbis_block_clear(&block);
      vorbis_dsp_clear(&dsp);
    }
    if (stream_ready) ogg_stream_clear(&stream);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    ogg_sync_clear(&sync);
  }

  // One 4096-byte block of the file into the page parser; false at the end of the file.
  bool PullBlock() {
    if (position >= size) return false;
    char* buf = ogg_sync_buffer(&sync, 4096);
    if (!buf) return false;
    size_t got = read(position, buf, 4096);
    if (got == 0) return false;
    position += got;
    ogg_sync_wrote(&sync, long(got));
    return true;
  }

  // The next page of the stream (the first page names the stream); false at the end.
  bool NextPage() {
    ogg_page page;
    for (;;) {
      int r = ogg_sync_pageout(&sync, &page);
      if (r == 1) {
        if (!stream_ready) {
          if (ogg_stream_init(&stream, ogg_page_serialno(&page)) != 0) return false;
          stream_ready = true;
        }
        // Pages of another logical stream (a chained file) are not ours.
        if (ogg_page_serialno(&page) != stream.serialno) continue;
        ogg_stream_pagein(&stream, &page);
        if (ogg_page_eos(&page)) last_page = true;
        return true;
      }
      if (r < 0) continue;  // a hole in the data: parsing goes on at the next page
      if (!PullBlock()) return false;
    }
  }

  // The next packet; false at the end of the stream.
  bool NextPacket(ogg_packet* packet) {
    for (;;) {
      if (stream_ready) {
        int r = ogg_stream_packetout(&stream, packet);
        if (r == 1) return true;
        if (r < 0) continue;
        if (last_page) return false;
      }
      if (!NextPage()) return false;
    }
  }
};

OggDecoder::OggDecoder() : s_(std::make_unique<State>()) {}
OggDecoder::~OggDecoder() = default;

bool OggDecoder::Open(const ByteReader& read, uint64_t size, std::string* why) {
  s_ = std::make_unique<State>();
  s_->read = read;
  s_->size = size;
  for (int i = 0; i < 3; ++i) {
    ogg_packet packet;
    if (!s_->NextPacket(&packet)) return *why = "Vorbis headers cut short", false;
    if (vorbis_synthesis_headerin(&s_->info, &s_->comment, &packet) != 0) return *why = "not a Vorbis stream", false;
  }
  if (s_->info.channels < 1 || s_->info.channels > 2) return *why = "unsupported channel count", false;
  if (s_->info.rate < 1000 || s_->info.rate > 192000) return *why = "unsupported sample rate", false;
  if (vorbis_synthesis_init(&s_->dsp, &s_->info) != 0) return *why = "Vorbis decoder refused the stream", false;
  vorbis_block_init(&s_->dsp, &s_->block);
  s_->dsp_ready = true;
  return true;
}

PcmFormat OggDecoder::Format() const {
  if (!s_->dsp_ready) return {};
  return {s_->info.channels, int(s_->info.rate), 16};
}

bool OggDecoder::AtEnd() const { return s_->at_end; }

size_t OggDecoder::Decode(int16_t* out, size_t n) {
  State& s = *s_;
  if (!s.dsp_ready || s.at_end) return 0;
  const int ch = s.info.channels;
  const size_t want_frames = n / size_t(ch);
  size_t frames = 0;
  while (frames < want_frames) {
    float** pcm = nullptr;
    int ready = vorbis_synthesis_pcmout(&s.dsp, &pcm);
    if (ready > 0) {
      size_t take = std::min({size_t(ready), size_t(4096 / ch), want_frames - frames});
      for (size_t i = 0; i < take; ++i) {
        for (int c = 0; c < ch; ++c) {
          float v = pcm[c][i] * 32767.0f;
          int16_t x = 0;
          if (v >= 32767.0f)
            x = 32767;
          else if (v <= -32768.0f)
            x = -32768;
          else if (v == v)
            x = int16_t(v);
          out[(frames + i) * size_t(ch) + size_t(c)] = x;
        }
      }
      vorbis_synthesis_read(&s.dsp, int(take));
      frames += take;
      continue;
    }
    ogg_packet packet;
    if (!s.NextPacket(&packet)) {
      s.at_end = true;
      break;
    }
    if (vorbis_synthesis(&s.block, &packet) == 0) vorbis_synthesis_blockin(&s.dsp, &s.block);
  }
  return frames * size_t(ch);
}

}  // namespace vk
