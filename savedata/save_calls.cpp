// The system calls of save points, save permission, seen names, read marks and the date text, and the engine hooks of
// the save data.
#include <string>

#include "core/hooks.h"
#include "core/syscall.h"
#include "core/value.h"
#include "savedata/savedata.h"
#include "sound/sound.h"

namespace vk {
namespace {
void (*g_next_store_data)() = nullptr;

void RefreshMenu() {
  if (Hooks().update_menu_marks) Hooks().update_menu_marks();
}

void save_point(int argc) {
  if (argc >= 1 && ArgType(0) == kTypeString)
    TakeSaveSnapshot(ArgText(0));
  else
    TakeSaveSnapshot(nullptr);
  ReturnInt(0);
}
void save_point_disable(int) {
  int old = SnapshotEnabled() ? 1 : 0;
  SetSnapshotEnabled(false);
  ReturnInt(old);
}
void save_point_enable(int) {
  SetSnapshotEnabled(true);
  ReturnInt(0);
}
void save_disable(int) {
  int old = SaveAllowed() ? 1 : 0;
  SetSaveAllowed(false);
  RefreshMenu();
  ReturnInt(old);
}
void save_enable(int) {
  SetSaveAllowed(true);
  RefreshMenu();
  ReturnInt(0);
}
void save_is_disabled(int) { ReturnInt(SaveAllowed() ? 0 : 1); }
void save_title_get(int) { ReturnText(SaveTitle()); }
void date_time_get(int) { ReturnText(DateTimeText()); }
void seen_name_add(int) { ReturnInt(SeenNameAdd(ArgText(0))); }
void seen_name_check(int) { ReturnInt(SeenNameCheck(ArgText(0)) ? 1 : 0); }
void readmark_exists(int) { ReturnInt(ReadMarkExists(ArgText(0)) ? 1 : 0); }

// The sound slots' part of a save: the header fields to and from the slots' own record.
SavedAudio ToAudio(const SaveSoundState& s) {
  SavedAudio a;
  a.music_name = s.music;
  a.music_loop_name = s.music2;
  for (int k = 0; k < 4; ++k) {
    a.effect_name[k] = s.sound[k];
    a.effect_loop_name[k] = s.sound2[k];
    a.effect_factor[k] = s.sound_volume[k];
  }
  a.music_factor = s.music_volume;
  a.music_loop = s.music_loop;
  a.voice_factor = s.voice_volume;
  return a;
}
void StoreSound(SaveSoundState* s) {
  SavedAudio a = SaveAudioState();
  s->music = a.music_name;
  s->music2 = a.music_loop_name;
  for (int k = 0; k < 4; ++k) {
    s->sound[k] = a.effect_name[k];
    s->sound2[k] = a.effect_loop_name[k];
    s->sound_volume[k] = a.effect_factor[k];
  }
  s->music_volume = a.music_factor;
  s->music_loop = a.music_loop;
  s->voice_volume = a.voice_factor;
}
void RestoreSoundFactors(const SaveSoundState& s) { RestoreAudioFactors(ToAudio(s)); }
void RestartSounds(const SaveSoundState& s) { RestartSavedAudio(ToAudio(s)); }

// Shutdown: the read marks first, then the system data, then whoever came before.
void StoreData() {
  StoreReadMarks();
  StoreSystemData();
  if (g_next_store_data) g_next_store_data();
}

// A load requested by the save operations: restores the pending file, restarts
// the sounds and hands back the message-window flag for the run-start event.
int LoadPending() {
  std::string path = PendingLoadFile();
  SetPendingLoadFile("");
  // A failed load still sets the flags: the run goes on from the fresh reset.
  bool ok = LoadSaveFile(path.c_str());
  RestoreSounds();
  return ok ? SavedWindowFlag() : 0;
}
}  // namespace

void RegisterSaveSystemCalls() {
  RegisterSystemCall(0xF8004993, save_point);
  RegisterSystemCall(0x7C3B36C5, save_point_disable);
  RegisterSystemCall(0x1BB47604, save_point_enable);
  RegisterSystemCall(0x44B5C4ED, save_disable);
  RegisterSystemCall(0x4D849AA6, save_enable);
  RegisterSystemCall(0x4FFAB7C4, save_is_disabled);
  RegisterSystemCall(0x4C99B0EA, save_title_get);
  RegisterSystemCall(0x8CD709F9, date_time_get);
  RegisterSystemCall(0xEB5CC468, seen_name_add);
  RegisterSystemCall(0x99A5DE25, seen_name_check);
  RegisterSystemCall(0xDD2056F6, readmark_exists);

  EngineHooks& h = Hooks();
  h.readmark_record_for = ReadMarkRecordFor;
  h.readmark_test_and_set = ReadMarkTestAndSet;
  h.load_readmarks = LoadReadMarks;
  h.load_system_data = LoadSystemData;
  h.reset_save_state = ResetSaveState;
  h.load_save_file = LoadPending;
  if (h.store_data != StoreData) {
    g_next_store_data = h.store_data;
    h.store_data = StoreData;
  }
  h.free_thumbnail = FreeThumbnail;
  h.free_save_snapshot = FreeSaveSnapshot;

  SaveHooks& sh = SaveDataHooks();
  if (!sh.store_sound) sh.store_sound = StoreSound;
  if (!sh.restore_sound_factors) sh.restore_sound_factors = RestoreSoundFactors;
  if (!sh.restart_sounds) sh.restart_sounds = RestartSounds;
}

}  // namespace vk
