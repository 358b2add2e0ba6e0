// The desktop audio device behind the sound output (sdl backend only).
#pragma once
#include "platform/audio.h"

namespace vk::platform {

bool OpenAudioDevice(const AudioFormat& want, AudioFill fill, AudioFormat* got, std::string* error);
void CloseAudioDevice();
void PauseAudioDevice(bool paused);
void LockAudioDevice();
void UnlockAudioDevice();
// Called by the device's thread after each block it filled.
void CountDeviceFrames(int frames);

}  // namespace vk::platform
