// The sound system calls: the music, voice, effect and channel slots over the audio engine's streams.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/text.h"
#include "resources/resource.h"
#include "savedata/config.h"
#include "shell/settings.h"
#include "sound/audio.h"
#include "sound/movie.h"
#include "sound/sound.h"

namespace vk {
namespace {

// Serves the scripts' sound calls by turning them into operations on the audio engine's streams.
// The slots share one state, g, where each slot holds the id of its stream, with 0 for none. A
// start resolves the script's name to an existing .wav or .ogg file and plays it at a user setting
// scaled by the slot's factor. Factors and pans set beforehand are held in g until a start uses
// them up. A waiting call does not block: it notes a wake time in its call frame and asks to be
// run again. Registration at the end binds the handlers to their call numbers.
constexpr int kChannels = 20;

// The names are resolved file names with their extension, and they can be set while id is 0: music
// that was switched off or skipped is still remembered here, which lets SoundSettingChanged start
// it later. The kept_ fields are a second copy that only music_remember writes, apart from a
// reset.
struct MusicSlot {
  int32_t id = 0;
  std::string name, loop_name;
  int loop = 1;
  // Thousandths of the user's volume setting, so 1000 plays at the full setting. The other slots'
  // factors work the same way.
  int factor = 1000;
  std::string kept_name, kept_loop_name;  // music_remember
  int kept_loop = 1;
};

// last_name is the script's own spelling, not the resolved file. has_pan marks a pan waiting for
// the next voice. skip_next and male_next are one-shot flags that PlayVoiceCommand reads and puts
// back.
struct VoiceSlot {
  int32_t id = 0;
  std::string last_name;
  int factor = 1000;
  bool has_pan = false;
  int pan = 0;
  bool skip_next = false;
  bool male_next = false;
};

// The name stays after the stream has stopped, so a reader has to check the stream's status before
// trusting it, as call_effect_get_fn and SaveAudioState do.
struct EffectSlot {
  int32_t id = 0;
  std::string name, loop_name;
  int loop = 0;
  int factor = 1000;
  bool has_pan = false;
  int pan = 0;
};

// There is no factor here because the whole bank shares one. The pan fields serve the voice bank;
// the sound bank keeps a single pan in SoundState.
struct Channel {
  int32_t id = 0;
  std::string name;  // as the script gave it
  bool has_pan = false;
  int pan = 0;
};

// ResetSlots replaces this as a whole, so whatever must outlive an audio reset has to stand
// outside it, as the two hooks below do.
struct SoundState {
  MusicSlot music;
  VoiceSlot voice;
  EffectSlot effect[4];
  Channel voice_ch[kChannels];
  Channel sound_ch[kChannels];
  int voice_ch_factor = 1000;
  int sound_ch_factor = 1000;
  bool sound_ch_has_pan = false;
  int sound_ch_pan = 0;
  bool skip_next_reset = false;
};

SoundState g;
int (*g_setting_hook)(const char*) = nullptr;
void (*g_console_hook)(const char*) = nullptr;

std::string Cp(const char* utf8) { return Utf8ToCp932(utf8); }

// ---- Settings and play modes ----

// The user settings' owner answers; tests put their own table in through the hook.
int Setting(const char* name) {
  if (g_setting_hook) return g_setting_hook(name);
  return UserSettingByName(name);
}

int VoiceSkipDefault() { return SettingInt("VOICESKIPDEF", 0) != 0; }
// A hook that is not set counts as no skip. Voice starts and the fade-outs ask Skip, while music
// and effect starts ask NoDisplaySkip.
bool Skip() { return Hooks().skip_in_progress && Hooks().skip_in_progress(); }
bool NoDisplaySkip() { return Hooks().no_display_skip && Hooks().no_display_skip(); }
bool MusicEnabled() { return Setting("MusicVolume") != 0 && Setting("PlayMusic") != 0; }
bool EffectsEnabled() { return Setting("SoundVolume") != 0 && Setting("PlaySound") != 0; }
// The product is formed in 64 bits so that a large factor cannot overflow before the division. A
// setting of 800 with factor 500 gives 400; fractions are cut off, and the result is not clamped.
int Scaled(const char* setting, int factor) { return int(int64_t(Setting(setting)) * factor / 1000); }

// ---- File names ----

// The name without folder and extension.
std::string BareName(const std::string& given) {
  std::string s = given;
  // A trail byte of a double-byte character may equal '\\': walk the characters instead.
  size_t cut = std::string::npos;
  // Only single-byte characters can be separators here. For "bgm\track.v2.ogg" the cut falls after
  // the backslash, and the second walk finds the last dot, leaving "track.v2". Both walks need
  // CharLength to return at least 1 to move on.
  for (size_t i = 0; i < s.size();) {
    size_t len = CharLength(s, i);
    if (len == 1 && (s[i] == '\\' || s[i] == '/')) cut = i;
    i += len;
  }
  if (cut != std::string::npos) s = s.substr(cut + 1);
  size_t dot = std::string::npos;
  for (size_t i = 0; i < s.size();) {
    size_t len = CharLength(s, i);
    if (len == 1 && s[i] == '.') dot = i;
    i += len;
  }
  if (dot != std::string::npos) s.resize(dot);
  return s;
}

// name.wav, else name.ogg; empty when neither exists (the family's text is reported).
std::string Resolve(const std::string& given, const char* missing_format) {
  // The extension the script gave is dropped, so "bgm01.ogg" still yields bgm01.wav when that
  // resource exists. A name that is empty once stripped counts as missing.
  std::string bare = BareName(given);
  if (!bare.empty()) {
    std::string wav = bare + ".wav";
    if (ResourceExists(wav.c_str())) return wav;
    std::string ogg = bare + ".ogg";
    if (ResourceExists(ogg.c_str())) return ogg;
  }
  // The literal is UTF-8 and is converted to code page 932 before the name goes in. Each
  // missing_format must hold exactly one %s, and a text beyond the buffer is cut.
  std::string fmt = Cp(missing_format);
  char text[1024];
  std::snprintf(text, sizeof text, fmt.c_str(), given.c_str());
  // The finished text is passed as an argument, not as the format, because a file name may contain
  // a percent sign.
  if (Setting("ReprotNoVoice")) ScriptError("%s", text);
  if (Setting("LogNoVoice")) DebugLog(text);
  return "";
}

bool SameName(const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) == 0; }
bool Alive(int32_t id) { return id != 0 && StreamStatus(id) != 0; }
int32_t Play(const std::string& name, const std::string& loop_name, int volume, int loop) {
  // When audio cannot start the result is 0, the same value as an empty slot, so callers store it
  // without a check.
  if (AudioStart() != 0) return 0;
  return StreamPlay(name.c_str(), loop_name.c_str(), volume, loop);
}

void StopId(int32_t* id) {
  StreamStop(*id);
  *id = 0;
}

// ---- Music ----

void StopMusic() {
  StopId(&g.music.id);
  g.music.name.clear();
  g.music.loop_name.clear();
  g.music.factor = 1000;
}

void StartMusic(const std::string& name, const std::string& loop_name, int loop, const char* missing) {
  AudioStart();
  std::string first = Resolve(name, missing);
  std::string second;
  if (!first.empty() && !loop_name.empty()) second = Resolve(loop_name, missing);
  // Both files must be found before the slot is touched. A missing one leaves the current music
  // playing and only drops the pending factor.
  if (first.empty() || (!loop_name.empty() && second.empty())) {
    g.music.factor = 1000;
    return;
  }
  // Asking for the pair that is already playing lets it run on without a restart. The loop flag
  // takes no part in the comparison.
  if (Alive(g.music.id) && SameName(first, g.music.name) && SameName(second, g.music.loop_name)) return;
  // The names go in before it is decided whether to play, so music requested while it is switched
  // off is known when the switch comes back on.
  g.music.name = first;
  g.music.loop_name = second;
  g.music.loop = loop ? 1 : 0;
  StopId(&g.music.id);
  if (!NoDisplaySkip() && MusicEnabled()) g.music.id = Play(first, second, Scaled("MusicVolume", g.music.factor), loop);
  g.music.factor = 1000;
}

const char* kMusicMissing = "music : ファイル[%s]が存在しません";
const char* kReplaceMissing = "music_replace : ファイル[%s]が存在しません";

void call_audio_exists(int) {
  // Probes the same two names as Resolve but reports nothing, so a script can ask about a file
  // without raising the missing-file message.
  std::string bare = BareName(ArgText(0));
  bool found = !bare.empty() && (ResourceExists((bare + ".wav").c_str()) || ResourceExists((bare + ".ogg").c_str()));
  ReturnInt(found ? 1 : 0);
}

void call_music(int argc) {
  std::string name = ArgText(0);
  int loop = argc > 1 ? ArgInt(1) : 1;
  if (name.empty())
    StopMusic();
  else
    StartMusic(name, "", loop, kMusicMissing);
  ReturnInt(0);
}

void call_music_pair(int) {
  std::string name = ArgText(0), loop_name = ArgText(1);
  if (name.empty())
    StopMusic();
  else
    StartMusic(name, loop_name, 1, kMusicMissing);
  ReturnInt(0);
}

// Swaps the files under the existing stream: the id and the factor stay as they are, and if either
// file is missing nothing changes.
void Replace(const std::string& name, const std::string& loop_name, int loop) {
  AudioStart();
  std::string first = Resolve(name, kReplaceMissing);
  if (first.empty()) return;
  std::string second;
  if (!loop_name.empty() && (second = Resolve(loop_name, kReplaceMissing)).empty()) return;
  g.music.name = first;
  g.music.loop_name = second;
  g.music.loop = loop ? 1 : 0;
  StreamReplace(g.music.id, first.c_str(), second.c_str(), loop);
}

void call_music_replace(int argc) {
  Replace(ArgText(0), "", argc > 1 ? ArgInt(1) : 1);
  ReturnInt(0);
}
void call_music_replace_pair(int) {
  Replace(ArgText(0), ArgText(1), 1);
  ReturnInt(0);
}
void call_music_stop(int) {
  StopMusic();
  ReturnInt(0);
}
void call_music_pause(int) {
  StreamPause(g.music.id);
  ReturnInt(0);
}
void call_music_resume(int) {
  StreamResume(g.music.id);
  ReturnInt(0);
}
void call_music_vol(int) {
  g.music.factor = ArgInt(0);
  StreamSetVolume(g.music.id, Scaled("MusicVolume", g.music.factor));
  ReturnInt(0);
}
void call_music_fade(int) {
  // The target level is not stored in the factor, so a later save or settings change still works
  // from the value last set there.
  StreamFade(g.music.id, Scaled("MusicVolume", ArgInt(0)), ArgInt(1));
  ReturnInt(0);
}
void FadeOutMusic(int ms) {
  // The slot lets go of the stream as soon as the fade begins. Music started during the fade finds
  // id 0 and therefore does not cut the old stream off, so the two can overlap. During a skip the
  // fade takes 0 ms.
  StreamFadeOut(g.music.id, 0, Skip() ? 0 : ms);
  g.music.id = 0;
  g.music.name.clear();
  g.music.loop_name.clear();
}
void call_music_fadeout(int) {
  FadeOutMusic(ArgInt(0));
  ReturnInt(0);
}
void call_music_stat(int) { ReturnInt(StreamStatus(g.music.id)); }
void call_music_clear_end(int) {
  StreamClearEnd(g.music.id);
  ReturnInt(0);
}
void call_music_remember(int) {
  g.music.kept_name = g.music.name;
  g.music.kept_loop_name = g.music.loop_name;
  g.music.kept_loop = g.music.loop;
  ReturnInt(0);
}
void call_music_recall(int) {
  MusicSlot& m = g.music;
  // Compares what the slot remembers, not whether a stream is still sounding: if names and loop
  // flag match, nothing is started. An empty kept name means there was no music, so recalling it
  // stops the present one.
  if (SameName(m.kept_name, m.name) && SameName(m.kept_loop_name, m.loop_name) && m.kept_loop == m.loop) {
    ReturnInt(0);
    return;
  }
  if (m.kept_name.empty())
    StopMusic();
  else
    StartMusic(m.kept_name, m.kept_loop_name, m.kept_loop, kMusicMissing);
  ReturnInt(0);
}

// ---- Waiting ----

int32_t NonZero(int32_t t) { return t == 0 ? 1 : t; }

// Waits while the stream plays its first pass; a skip stops it and ends the wait.
void WaitWhilePlaying(int32_t* id) {
  // Runs once per wake-up. While the stream is in its first pass it asks to be run again in 10 ms
  // and gives no result; the result is returned only when the wait ends.
  CallFrame& f = CurrentFrame();
  if (Skip()) {
    StreamStop(*id);
  } else if (StreamStatus(*id) == 1) {
    // A wake time of 0 means that no wait is pending, so a computed time that happens to be 0 is
    // moved to 1.
    f.wake_time = NonZero(ClockNow() + 10);
    WaitAgain();
    return;
  }
  f.wake_time = 0;
  ReturnInt(0);
}

void call_music_wait(int) { WaitWhilePlaying(&g.music.id); }

void call_music_fadeout_wait(int) {
  CallFrame& f = CurrentFrame();
  int32_t now = ClockNow();
  // Zero marks the first run of this call, the only one that starts the fade. With the clock at
  // 5000 and a fade of 2000 ms the wake time becomes 7000, and later runs only test it. A zero
  // length or a skip stops the music at once.
  if (f.wake_time == 0) {
    int ms = ArgInt(0);
    if (ms != 0 && !Skip()) {
      FadeOutMusic(ms);
      f.wake_time = NonZero(now + ms);
      WaitAgain();
      return;
    }
    StopMusic();
    ReturnInt(0);
    return;
  }
  if (!ClockReached(now, f.wake_time)) {
    WaitAgain();
    return;
  }
  // Cleared so that the next wait in this frame is again taken for a first run.
  f.wake_time = 0;
  ReturnInt(0);
}

// ---- Voice ----

const char* kVoiceMissing = "voice : ファイル[%s]が存在しません";

void call_voice(int argc) {
  g.voice.last_name = ArgText(0);
  int loop = argc > 1 ? ArgInt(1) : 0;
  AudioStart();
  // The old voice stops before the new file is looked up, so unlike music a missing name leaves
  // the slot silent.
  StopId(&g.voice.id);
  std::string file = Resolve(g.voice.last_name, kVoiceMissing);
  if (!file.empty() && !Skip()) {
    // The pan is meant for the next stream to be created, so it has to be set directly before
    // Play. It is used up below even when nothing was played.
    if (g.voice.has_pan) SetNextStreamPan(g.voice.pan);
    g.voice.id = Play(file, "", Scaled("VoiceVolume", g.voice.factor), loop);
  }
  g.voice.has_pan = false;
  g.voice.factor = 1000;
  ReturnInt(0);
}

void call_voice_log(int argc) {
  std::string name = ArgText(0);
  int digit = argc > 1 ? ArgInt(1) : 0;
  // The command has room for a single digit between "v" and the name, so 12 or -3 becomes 1. Digit
  // 0 with the name a01 gives "v0a01".
  if (digit < 0 || digit > 9) digit = digit != 0 ? 1 : 0;
  g.voice.last_name = name;
  if (g_console_hook) {
    std::string command = "v" + std::to_string(digit) + name;
    g_console_hook(command.c_str());
  } else {
    PlayVoiceCommand(name.c_str(), digit, VoiceOrigin::VoiceLog);
  }
  ReturnInt(0);
}

void call_voice_stop(int) {
  StopId(&g.voice.id);
  g.voice.factor = 1000;
  ReturnInt(0);
}
void call_voice_vol(int) {
  g.voice.factor = ArgInt(0);
  StreamSetVolume(g.voice.id, Scaled("VoiceVolume", g.voice.factor));
  ReturnInt(0);
}
void call_voice_pan(int) {
  int pan = ArgInt(0);
  // A sounding voice is moved at once and nothing is kept; otherwise the pan waits for the next
  // voice.
  if (Alive(g.voice.id)) {
    StreamSetPan(g.voice.id, pan);
  } else {
    g.voice.has_pan = true;
    g.voice.pan = pan;
  }
  ReturnInt(0);
}
void call_voice_fade(int) {
  StreamFade(g.voice.id, Scaled("VoiceVolume", ArgInt(0)), ArgInt(1));
  ReturnInt(0);
}
void call_voice_fadeout(int) {
  // The id stays in the slot, unlike in FadeOutMusic, so the status and wait calls can follow the
  // fade and the next voice stops it.
  StreamFadeOut(g.voice.id, 0, Skip() ? 0 : ArgInt(0));
  g.voice.factor = 1000;
  ReturnInt(0);
}
void call_voice_stat(int) { ReturnInt(AudioStart() != 0 ? 0 : StreamStatus(g.voice.id)); }
void call_voice_wait(int) { WaitWhilePlaying(&g.voice.id); }
void call_voice_get_fn(int) { ReturnText(g.voice.last_name); }
void call_voice_male_next(int) {
  g.voice.male_next = true;
  ReturnInt(0);
}
void call_voice_skip_next(int) {
  g.voice.skip_next = true;
  ReturnInt(0);
}

// ---- Effect slots ----

const char* kEffectNames[4] = {"sound", "sound2", "sound3", "sound4"};

void StartEffect(int k, const std::string& name, const std::string& loop_name, int loop) {
  EffectSlot& e = g.effect[k];
  AudioStart();
  // An effect is restarted even when the same file is already playing. The stop comes before the
  // lookup, so a missing file silences the slot while its old names remain.
  StopId(&e.id);
  std::string missing = std::string(kEffectNames[k]) + " : ファイル[%s]が存在しません";
  std::string first = Resolve(name, missing.c_str());
  std::string second;
  if (!first.empty() && !loop_name.empty()) second = Resolve(loop_name, missing.c_str());
  if (!first.empty() && (loop_name.empty() || !second.empty())) {
    e.name = first;
    e.loop_name = second;
    e.loop = loop ? 1 : 0;
    if (EffectsEnabled() && !NoDisplaySkip()) {
      if (e.has_pan) SetNextStreamPan(e.pan);
      e.id = Play(first, second, Scaled("SoundVolume", e.factor), loop);
    }
  }
  e.factor = 1000;
  e.has_pan = false;
}

// The slot number is a template argument so that each slot gets its own plain function for the
// call table. K runs from 0 for "sound" to 3 for "sound4".
template <int K>
void call_effect(int argc) {
  StartEffect(K, ArgText(0), "", argc > 1 ? ArgInt(1) : 0);
  ReturnInt(0);
}
template <int K>
void call_effect_pair(int) {
  StartEffect(K, ArgText(0), ArgText(1), 1);
  ReturnInt(0);
}
template <int K>
void call_effect_stop(int) {
  StopId(&g.effect[K].id);
  g.effect[K].factor = 1000;
  ReturnInt(0);
}
template <int K>
void call_effect_vol(int) {
  g.effect[K].factor = ArgInt(0);
  StreamSetVolume(g.effect[K].id, Scaled("SoundVolume", g.effect[K].factor));
  ReturnInt(0);
}
template <int K>
void call_effect_pan(int) {
  // The pan is applied to the present stream and also kept for the next start, whether or not
  // something is sounding now.
  g.effect[K].has_pan = true;
  g.effect[K].pan = ArgInt(0);
  StreamSetPan(g.effect[K].id, g.effect[K].pan);
  ReturnInt(0);
}
template <int K>
void call_effect_fade(int) {
  StreamFade(g.effect[K].id, Scaled("SoundVolume", ArgInt(0)), ArgInt(1));
  ReturnInt(0);
}
template <int K>
void call_effect_fadeout(int) {
  StreamFadeOut(g.effect[K].id, 0, Skip() ? 0 : ArgInt(0));
  g.effect[K].factor = 1000;
  ReturnInt(0);
}
template <int K>
void call_effect_stat(int) {
  ReturnInt(StreamStatus(g.effect[K].id));
}
template <int K>
void call_effect_wait(int) {
  WaitWhilePlaying(&g.effect[K].id);
}
template <int K>
void call_effect_get_fn(int) {
  ReturnText(StreamStatus(g.effect[K].id) > 0 ? g.effect[K].name : std::string());
}

// ---- Channel banks ----

struct Bank {
  Channel* ch;
  // Shared by all channels of the bank: a volume call on channel 3 with 500 also makes the next
  // start on channel 7 play at half volume, and that start sets it back to 1000.
  int* factor;
  const char* family;   // "voice_ch" / "sound_ch"
  const char* setting;  // VoiceVolume / SoundVolume
};
Bank VoiceBank() { return {g.voice_ch, &g.voice_ch_factor, "voice_ch", "VoiceVolume"}; }
Bank SoundBank() { return {g.sound_ch, &g.sound_ch_factor, "sound_ch", "SoundVolume"}; }

// The channel, or null after the range report.
Channel* Pick(const Bank& b, int ch) {
  if (ch >= 0 && ch < kChannels) return &b.ch[ch];
  ScriptError("%s%s%d%s", b.family, Cp(" : chは0～").c_str(), kChannels, Cp("です").c_str());
  return nullptr;
}

template <bool Voice>
void call_ch(int argc) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  Channel* c = Pick(b, ArgInt(0));
  if (!c) {
    ReturnInt(0);
    return;
  }
  AudioStart();
  StopId(&c->id);
  // Stored before the lookup, so the name call returns the script's spelling even when no file was
  // found.
  c->name = ArgText(1);
  int loop = argc > 2 ? ArgInt(2) : 0;
  std::string missing = std::string(b.family) + " : ファイル[%s]が存在しません";
  std::string file = Resolve(c->name, missing.c_str());
  if (!file.empty()) {
    if (Voice) {
      // Voice channels obey the user's voice switch and volume, and are silent in any skip. The
      // sound bank follows the effect settings and takes its pan from the bank instead of the
      // channel.
      if (Setting("TalkFemale") && Setting("VoiceVolume") && !Skip()) {
        if (c->has_pan) SetNextStreamPan(c->pan);
        c->id = Play(file, "", Scaled("VoiceVolume", *b.factor), loop);
      }
    } else if (EffectsEnabled() && !NoDisplaySkip()) {
      if (g.sound_ch_has_pan) SetNextStreamPan(g.sound_ch_pan);
      c->id = Play(file, "", Scaled("SoundVolume", *b.factor), loop);
    }
  }
  *b.factor = 1000;
  if (Voice)
    c->has_pan = false;
  else
    g.sound_ch_has_pan = false;
  ReturnInt(0);
}

template <bool Voice>
void call_ch_stop(int) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  if (Channel* c = Pick(b, ArgInt(0))) {
    StopId(&c->id);
    *b.factor = 1000;
  }
  ReturnInt(0);
}
template <bool Voice>
void call_ch_vol(int) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  if (Channel* c = Pick(b, ArgInt(0))) {
    *b.factor = ArgInt(1);
    StreamSetVolume(c->id, Scaled(b.setting, *b.factor));
  }
  ReturnInt(0);
}
template <bool Voice>
void call_ch_fade(int) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  if (Channel* c = Pick(b, ArgInt(0))) StreamFade(c->id, Scaled(b.setting, ArgInt(1)), ArgInt(2));
  ReturnInt(0);
}
template <bool Voice>
void call_ch_fadeout(int) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  if (Channel* c = Pick(b, ArgInt(0))) {
    StreamFadeOut(c->id, 0, Skip() ? 0 : ArgInt(1));
    *b.factor = 1000;
  }
  ReturnInt(0);
}
template <bool Voice>
void call_ch_stat(int) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  Channel* c = Pick(b, ArgInt(0));
  ReturnInt(c && AudioStart() == 0 ? StreamStatus(c->id) : 0);
}
template <bool Voice>
void call_ch_wait(int) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  int ch = ArgInt(0);
  // Pick is called here just for its report. The wake time is cleared by hand because
  // WaitWhilePlaying, which normally does so, is not reached.
  if (ch < 0 || ch >= kChannels) {
    Pick(b, ch);
    CurrentFrame().wake_time = 0;
    ReturnInt(0);
    return;
  }
  WaitWhilePlaying(&b.ch[ch].id);
}
template <bool Voice>
void call_ch_get_fn(int) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  Channel* c = Pick(b, ArgInt(0));
  ReturnText(c ? c->name : std::string());
}
template <bool Voice>
void call_ch_pan(int) {
  Bank b = Voice ? VoiceBank() : SoundBank();
  Channel* c = Pick(b, ArgInt(0));
  int pan = ArgInt(1);
  if (c && Voice) {
    if (Alive(c->id)) {
      StreamSetPan(c->id, pan);
    } else {
      c->has_pan = true;
      c->pan = pan;
    }
  } else if (c) {
    g.sound_ch_has_pan = true;
    g.sound_ch_pan = pan;
    StreamSetPan(c->id, pan);
  }
  ReturnInt(0);
}

void ResetSlots() {
  bool voice_skip = VoiceSkipDefault();
  // Forgets the stream ids without stopping anything, so AudioReset stops all streams first.
  g = SoundState{};
  g.voice.skip_next = voice_skip;
}

}  // namespace

// ---- Operations for the other subsystems ----

void PlayVoiceCommand(const char* name_text, int loop_digit, VoiceOrigin origin) {
  std::string name = name_text ? name_text : "";
  VoiceSlot& v = g.voice;
  bool play;
  // A script's own instruction is held back only by skip_next and a running skip. The log and the
  // history also obey the voice switch chosen by male_next, and a voice volume of zero.
  if (origin == VoiceOrigin::Instruction) {
    play = !v.skip_next;
  } else {
    bool gender = Setting(v.male_next ? "TalkMale" : "TalkFemale") != 0;
    play = !v.skip_next && gender && Setting("VoiceVolume") != 0;
  }
  AudioStart();
  StopId(&v.id);
  std::string file = Resolve(name, kVoiceMissing);
  // A missing file uses up the pan and the factor, while skip_next and male_next stay for the
  // following command.
  if (file.empty()) {
    v.has_pan = false;
    v.factor = 1000;
    return;
  }
  if (play && !Skip()) {
    if (!IsReleaseMode() && Setting("FastVoicePlay")) SetNextStreamFast();
    if (v.has_pan) SetNextStreamPan(v.pan);
    v.id = Play(file, "", Scaled("VoiceVolume", v.factor), loop_digit != 0);
  }
  v.has_pan = false;
  v.factor = 1000;
  v.male_next = false;
  v.skip_next = VoiceSkipDefault();
}

void SetVoiceConsoleHook(void (*issue)(const char*)) { g_console_hook = issue; }
void SetSoundSettingHook(int (*get)(const char*)) { g_setting_hook = get; }

void AudioReset() {
  // The request covers one reset: it is cleared here and streams and slots stay untouched.
  if (g.skip_next_reset) {
    g.skip_next_reset = false;
    return;
  }
  StreamStopAll();
  ResetSlots();
}

void SkipNextAudioReset() { g.skip_next_reset = true; }

int MovieSoundLevel() { return MusicEnabled() ? std::clamp(Setting("MusicVolume"), 0, 1000) : 0; }

void SoundSettingChanged(const char* name_text) {
  std::string_view name = name_text ? name_text : "";
  if (name == "MusicVolume" || name == "PlayMusic") SetMovieSoundLevel(MovieSoundLevel());
  if (name == "MusicVolume")
    StreamSetVolume(g.music.id, Scaled("MusicVolume", g.music.factor));
  else if (name == "SoundVolume")
    StreamSetVolume(g.effect[0].id, Scaled("SoundVolume", g.effect[0].factor));
  else if (name == "VoiceVolume")
    StreamSetVolume(g.voice.id, Scaled("VoiceVolume", g.voice.factor));
  // Either switch runs both checks. Stopping the music keeps its names, which is what allows the
  // restart below; effects are only stopped, not started again.
  if (name == "PlayMusic" || name == "PlaySound") {
    if (!MusicEnabled()) {
      StopId(&g.music.id);
    } else if (!Alive(g.music.id) && !g.music.name.empty()) {
      // StartMusic takes its names by reference, so copies are needed before the slot's own name
      // is cleared.
      std::string first = g.music.name, second = g.music.loop_name;
      g.music.name.clear();
      StartMusic(first, second, g.music.loop, kMusicMissing);
    }
    if (!EffectsEnabled())
      for (EffectSlot& e : g.effect) StopId(&e.id);
  }
}

void PreviewMusicVolume(int volume) {
  if (MusicEnabled()) SetMovieSoundLevel(std::clamp(volume, 0, 1000));
  StreamSetVolume(g.music.id, int(int64_t(std::clamp(volume, 0, 1000)) * g.music.factor / 1000));
}

SavedAudio SaveAudioState() {
  SavedAudio s;
  // Music that has ended is saved with empty names and so is not started on load. Of the effects,
  // only looping ones that still sound are named, while the factors are saved in every case.
  if (Alive(g.music.id)) {
    s.music_name = g.music.name;
    s.music_loop_name = g.music.loop_name;
  }
  for (int k = 0; k < 4; ++k) {
    if (g.effect[k].loop && Alive(g.effect[k].id)) {
      s.effect_name[k] = g.effect[k].name;
      s.effect_loop_name[k] = g.effect[k].loop_name;
    }
    s.effect_factor[k] = g.effect[k].factor;
  }
  s.music_factor = g.music.factor;
  s.music_loop = g.music.loop;
  s.voice_factor = g.voice.factor;
  return s;
}

void RestoreAudioFactors(const SavedAudio& s) {
  g.music.factor = s.music_factor;
  g.music.loop = s.music_loop;
  g.voice.factor = s.voice_factor;
  for (int k = 0; k < 4; ++k) g.effect[k].factor = s.effect_factor[k];
}

void RestartSavedAudio(const SavedAudio& s) {
  // The starts read their factors from g and then set them back to 1000, so RestoreAudioFactors
  // has to come first for the saved levels to count.
  if (!s.music_name.empty()) StartMusic(s.music_name, s.music_loop_name, s.music_loop, kMusicMissing);
  for (int k = 0; k < 4; ++k)
    if (!s.effect_name[k].empty()) StartEffect(k, s.effect_name[k], s.effect_loop_name[k], 1);
}

void RegisterSoundSystemCalls() {
  ResetSlots();
  EngineHooks& h = Hooks();
  // Only empty hooks are filled, so a handler installed earlier keeps its place.
  if (!h.reset_sound) h.reset_sound = AudioReset;
  if (!h.keep_sounds_next_reset) h.keep_sounds_next_reset = SkipNextAudioReset;
  const auto W = SystemCallKind::Waiting;

  RegisterSystemCall(0x45AD5F4D, call_audio_exists);
  RegisterSystemCall(0x649CFC79, call_audio_exists);
  RegisterSystemCall(0x4980F82C, call_music);
  RegisterSystemCall(0x0DC634C4, call_music_pair);
  RegisterSystemCall(0xABB7FCFB, call_music_replace);
  RegisterSystemCall(0x844D2028, call_music_replace_pair);
  RegisterSystemCall(0x0C070535, call_music_stop);
  RegisterSystemCall(0x2626FE02, call_music_pause);
  RegisterSystemCall(0xD011FF32, call_music_resume);
  RegisterSystemCall(0xE7B90DF5, call_music_vol);
  RegisterSystemCall(0x4F6367B3, call_music_fade);
  RegisterSystemCall(0x15EEDEAA, call_music_fadeout);
  RegisterSystemCall(0x379FDB39, call_music_fadeout_wait, W);
  RegisterSystemCall(0xF8D8925B, call_music_stat);
  RegisterSystemCall(0xD8279A9B, call_music_wait, W);
  RegisterSystemCall(0x91CEACF2, call_music_clear_end);
  RegisterSystemCall(0xA589DBD1, call_music_remember);
  RegisterSystemCall(0xF86FC950, call_music_recall);

  RegisterSystemCall(0x90D5298A, call_voice);
  RegisterSystemCall(0x32D0236C, call_voice_log);
  RegisterSystemCall(0x05D6ED69, call_voice_stop);
  RegisterSystemCall(0x801D7AF9, call_voice_vol);
  RegisterSystemCall(0xDF91CFC5, call_voice_pan);
  RegisterSystemCall(0x46B28FEF, call_voice_fade);
  RegisterSystemCall(0x173B92D1, call_voice_fadeout);
  RegisterSystemCall(0xF1097A07, call_voice_stat);
  RegisterSystemCall(0xD1F672C7, call_voice_wait, W);
  RegisterSystemCall(0xDEAF7041, call_voice_get_fn);
  RegisterSystemCall(0xDF9F7749, call_voice_male_next);
  RegisterSystemCall(0xACCF4004, call_voice_skip_next);

  // The four effect families, one column each.
  struct EffectRow {
    uint32_t hash[4];
    SystemCallHandler handler[4];
    bool waiting;
  };
  // The call list names the last column's hashes `sound`; the first three columns are the
  // other slots in turn.
#define VK_EFFECT_ROW(fn, waiting) {fn<1>, fn<2>, fn<3>, fn<0>}, waiting
  // Hash and handler are paired by position. The macro lists slots 1, 2, 3 and then 0, so a new
  // row must give its hashes in that order. The flag must be true for handlers that use WaitAgain.
  const EffectRow rows[] = {
      {{0xF62E3CA7, 0x708B0256, 0xED84E320, 0x884949E0}, VK_EFFECT_ROW(call_effect, false)},
      {{0xB268F04F, 0xDE1E2ED0, 0x4311CFA6, 0x26DC6566}, VK_EFFECT_ROW(call_effect_pair, false)},
      {{0x83A53FFA, 0x546F69C3, 0x838DE99B, 0xC9B362D0}, VK_EFFECT_ROW(call_effect_stop, false)},
      {{0x201D3D29, 0xE799EAC8, 0x08CB5C29, 0xE9E5564D}, VK_EFFECT_ROW(call_effect_vol, false)},
      {{0x7F918815, 0xB8155FF4, 0x5747E915, 0xB669E371}, VK_EFFECT_ROW(call_effect_pan, false)},
      {{0xC0C15D7C, 0x170B0B45, 0xC0E98B1D, 0x8AD70056}, VK_EFFECT_ROW(call_effect_fade, false)},
      {{0x926C13E5, 0x2E861C51, 0x39AE7891, 0x5C7746D1}, VK_EFFECT_ROW(call_effect_fadeout, false)},
      {{0x777AA894, 0xA0B0FEAD, 0x77527EF5, 0x3D6CF5BE}, VK_EFFECT_ROW(call_effect_stat, false)},
      {{0x5785A054, 0x804FF66D, 0x57AD7635, 0x1D93FD7E}, VK_EFFECT_ROW(call_effect_wait, true)},
      {{0x5BF8F175, 0xE712FEC1, 0xF03A9A01, 0x95E3A441}, VK_EFFECT_ROW(call_effect_get_fn, false)},
  };
#undef VK_EFFECT_ROW
  for (const EffectRow& r : rows)
    for (int k = 0; k < 4; ++k) RegisterSystemCall(r.hash[k], r.handler[k], r.waiting ? W : SystemCallKind::Ordinary);

  struct ChannelRow {
    uint32_t voice_hash, sound_hash;
    SystemCallHandler voice, sound;
    bool waiting;
  };
  const ChannelRow channels[] = {
      {0x8E8167F2, 0x8424CF12, call_ch<true>, call_ch<false>, false},
      {0x5A981E41, 0xDFCF9F75, call_ch_stop<true>, call_ch_stop<false>, false},
      {0xCB665AC0, 0xF9D7B692, call_ch_vol<true>, call_ch_vol<false>, false},
      {0x19FC7CC7, 0x9CABFDF3, call_ch_fade<true>, call_ch_fade<false>, false},
      {0x8F905B3F, 0x7B657BAB, call_ch_fadeout<true>, call_ch_fadeout<false>, false},
      {0xAE47892F, 0x2B10081B, call_ch_stat<true>, call_ch_stat<false>, false},
      {0x8EB881EF, 0x0BEF00DB, call_ch_wait<true>, call_ch_wait<false>, true},
      {0x4604B9AF, 0xB2F1993B, call_ch_get_fn<true>, call_ch_get_fn<false>, false},
      {0x94EAEFFC, 0xA65B03AE, call_ch_pan<true>, call_ch_pan<false>, false},
  };
  // Each row registers a voice and a sound handler made from the same template, so the two banks
  // share the waiting flag.
  for (const ChannelRow& r : channels) {
    RegisterSystemCall(r.voice_hash, r.voice, r.waiting ? W : SystemCallKind::Ordinary);
    RegisterSystemCall(r.sound_hash, r.sound, r.waiting ? W : SystemCallKind::Ordinary);
  }
  RegisterMovieSystemCalls();
}

}  // namespace vk
