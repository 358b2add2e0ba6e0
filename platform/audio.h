// Sound output: one stream of interleaved signed 16-bit frames pulled from the engine's mixer on the
// output's own thread, on the desktop's audio device or on a silent output that keeps time only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vk::platform {

struct AudioFormat {
  int rate = 44100;
  int channels = 2;
  int block_frames = 1024;  // frames asked for per call
};

// Called on the output thread: fill frames * channels samples.
using AudioFill = std::function<void(int16_t* samples, int frames)>;

enum class AudioOutput {
  Device,  // the desktop's device (sdl backend); fails when there is none
  Silent,  // no sound: the mixer is still pulled at the real-time pace
};

// Opens the output (closing one that is open). The output starts paused.
// *got receives the format in effect. False with *error when it cannot be opened.
bool OpenAudio(AudioOutput output, const AudioFormat& want, AudioFill fill, AudioFormat* got, std::string* error);
void CloseAudio();
bool AudioIsOpen();
// Fault seam (tests): while set, every output fails to open, as on a machine with no sound at all.
void SetAudioOpenFault(bool fail);
void PauseAudio(bool paused);
// Frames handed to the output since it opened: the clock of what was played.
uint64_t AudioFramesPlayed();
// While locked the fill callback does not run (for changing what it reads).
void LockAudio();
void UnlockAudio();

}  // namespace vk::platform
