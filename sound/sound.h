// The sound slots the scripts play through: music, voice, four effect slots and two banks of
// twenty channels, with the user's volumes and switches, the audio reset and the saved-game state.
#pragma once
#include <string>

namespace vk {

// Registers every music, voice, effect and channel call, and plugs the audio reset
// into the runtime reset.
void RegisterSoundSystemCalls();

// Stops every stream and empties every slot, unless a skip of the next reset was asked for.
void AudioReset();
void SkipNextAudioReset();

// The voice command ("v" console command): played from a script's ctrl instruction,
// from voice_log, or replayed from the message history.
enum class VoiceOrigin { Instruction, VoiceLog, History };
void PlayVoiceCommand(const char* name, int loop_digit, VoiceOrigin origin);
// voice_log hands its "v" + digit + name command to the text console through this hook;
// without one it plays the voice itself.
void SetVoiceConsoleHook(void (*issue)(const char* command));

// A user setting changed in the dialogs: MusicVolume, VoiceVolume, SoundVolume, PlayMusic, PlaySound.
void SoundSettingChanged(const char* name);

// A music volume tried out in a settings dialog: applied to the playing music only (scaled by its
// factor), the setting itself stays as it is.
void PreviewMusicVolume(int volume);

// The level a movie's sound is heard at, out of 1000: a movie's sound track is the game's music
// while it plays, so it follows the music's switch and volume (0 when music is disabled).
int MovieSoundLevel();

// User settings as the sound slots read them (null: the user store with the settings-file defaults).
void SetSoundSettingHook(int (*get)(const char* name));

// The audio part of a saved game.
struct SavedAudio {
  std::string music_name, music_loop_name;
  std::string effect_name[4], effect_loop_name[4];
  int music_factor = 1000, music_loop = 1, voice_factor = 1000;
  int effect_factor[4] = {1000, 1000, 1000, 1000};
};
SavedAudio SaveAudioState();
// Sets the factors and the loop flag back (before the load).
void RestoreAudioFactors(const SavedAudio& saved);
// Starts the saved music and the looping effects again (after the load).
void RestartSavedAudio(const SavedAudio& saved);

}  // namespace vk
