// The message history (back log): entries, page walking, replay of a page and the voice marks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vk {

constexpr int kHistorySize = 40000;
constexpr int kHistoryEnd = kHistorySize;

// Appends a text entry, or a command entry (a backslash is put in front).
void HistoryAppendText(std::string_view text);
void HistoryAppendCommand(std::string_view command);
void HistoryClear();
// The whole buffer, as a saved game keeps it.
const uint8_t* HistoryBytes();
void SetHistoryBytes(const uint8_t* bytes, size_t size);

// One entry: its text (without the NUL) and where the next one starts; false when no
// well-formed entry begins at pos.
bool HistoryEntryAt(int pos, std::string_view* text, int* next);

// Page walking in a page mode (0: a new line after a page wait also starts a page).
int HistoryPrevPage(int pos, int mode);
int HistoryNextPage(int pos, int mode);
int HistoryLastPageStart(int mode);
int HistoryPageCount(int mode);
int HistoryPageBack(int n, int mode);

// ---- Voice marks (the voices of a replayed page) ----
constexpr int kMaxVoiceMarks = 20;
struct VoiceMark {
  int32_t top = 0, height = 0;
  bool open = false;
  bool placed = false;  // its quotation line was seen
  std::string voice;    // first voice name, at most 258 bytes
  std::string voices;   // further names joined by ",", at most 258 bytes
};
int VoiceMarkCount();
const VoiceMark& VoiceMarkAt(int index);  // any index; out of range gives an empty mark
void ClearVoiceMarks();
void VoiceMarkRecord(std::string_view name);
// The message steps of a replay: a quotation line opens the newest mark, its end closes it.
void VoiceMarkLineOpen(int32_t y);
void VoiceMarkLineClose(int32_t bottom);

// history_replay / history_replay_fast, a self-settling call that repeats itself.
void HistoryReplayCall(int argc, int keep, bool fast);
// Forgets a replay in progress (runtime reset).
void CancelHistoryReplay();

}  // namespace vk
