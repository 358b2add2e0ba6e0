// The desktop audio device of the sdl backend: an SDL audio device pulling signed 16-bit frames.
#include <SDL.h>

#include <cstring>

#include "platform/audio_device.h"

namespace vk::platform {
namespace {

SDL_AudioDeviceID g_device = 0;
AudioFill g_fill;
int g_channels = 2;

void Callback(void*, Uint8* stream, int len) {
  std::memset(stream, 0, size_t(len));
  int frames = len / int(sizeof(int16_t)) / g_channels;
  if (g_fill) g_fill(reinterpret_cast<int16_t*>(stream), frames);
  CountDeviceFrames(frames);
}

}  // namespace

bool OpenAudioDevice(const AudioFormat& want, AudioFill fill, AudioFormat* got, std::string* error) {
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    *error = SDL_GetError();
    return false;
  }
  g_fill = std::move(fill);
  SDL_AudioSpec asked{}, have{};
  asked.freq = want.rate;
  asked.format = AUDIO_S16SYS;
  asked.channels = Uint8(want.channels);
  asked.samples = Uint16(want.block_frames);
  asked.callback = Callback;
  g_channels = want.channels;
  // The format is fixed: SDL converts when the device wants another one.
  g_device = SDL_OpenAudioDevice(nullptr, 0, &asked, &have, 0);
  if (g_device == 0) {
    *error = SDL_GetError();
    g_fill = nullptr;
    return false;
  }
  *got = want;
  got->block_frames = have.samples;
  return true;
}

void CloseAudioDevice() {
  if (g_device) SDL_CloseAudioDevice(g_device);
  g_device = 0;
  g_fill = nullptr;
}

void PauseAudioDevice(bool paused) {
  if (g_device) SDL_PauseAudioDevice(g_device, paused ? 1 : 0);
}
void LockAudioDevice() {
  if (g_device) SDL_LockAudioDevice(g_device);
}
void UnlockAudioDevice() {
  if (g_device) SDL_UnlockAudioDevice(g_device);
}

}  // namespace vk::platform
