// The text console: its style and pen, the console command language, the message window flags and their calls.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

namespace vk {

// Script events raised by the message output and the console (fixed hashes).
constexpr uint32_t kEventWindowOpen = 0xF7A4C8D8;   // (a, b)
constexpr uint32_t kEventWindowClose = 0x0D9B7F0E;  // (a, b)
constexpr uint32_t kEventName = 0x44A4FF72;         // (speaker name)
constexpr uint32_t kEventPageClear = 0x93B38A0B;    // page overflow and the page-clear command
constexpr uint32_t kEventLine = 0x47BB540C;         // (page, x, y, width, height, no_wait)
constexpr uint32_t kEventUnreadDropped = 0x1A95282E;
constexpr uint32_t kEventNewLine = 0x04AE36BD;
constexpr uint32_t kEventPageWait = 0x20CE505D;
constexpr uint32_t kEventScript = 0xEC771B85;   // (string)
constexpr uint32_t kEventGraphic = 0xD3CA70E5;  // (four to six integers)

struct ConsoleState {
  TextStyle style;                   // page, pen, text area, indent, no_wait and speed in use
  int32_t saved_x = 0, saved_y = 0;  // the offset command's saved pen
  bool window_open = false;
  bool newline_suppress = false;
  bool first_line = false;
  std::string first_line_text;  // at most 1023 bytes
  int history_suspend = 0;
  int replay = 0;  // 1 or -1 while a history replay runs
  bool page_wait_seen = false;
  int page_mode = 0;
  bool in_quote = false;
};
ConsoleState& Console();

// Where a command comes from: a script (the ctrl instruction, a system call), the voice log
// call, or the history (a replay). Script commands are ignored while a replay runs; script
// and voice-log commands are written into the history, replayed ones are not written again.
enum class CommandOrigin { Script, VoiceLog, History };
void RunConsoleCommand(std::string_view command, CommandOrigin origin);

// The ctrl instruction: the command text picks the values it pops from the stack.
void ConsoleControl(const char* bytes, int length);

// The voice command ("v", loop digit, name) goes to the sound slots; tests put their own
// handler in (null: the sound slots again).
using VoiceCommandHandler = void (*)(const char* name, int loop, CommandOrigin origin);
void SetVoiceCommandHandler(VoiceCommandHandler handler);

// The message output of a new run or a load: pending message, window flag, suppress flag,
// suspend counter, replay, voice marks and the history go; the console style stays.
void ResetMessageOutput();
// The state a load puts back afterwards (the history is restored separately).
void ResetMessageStateForLoad();
// Everything back to the start-up state, the console style included (tests).
void ResetConsole();

// Reports of the message output and the console (also through ScriptError), for tests.
void ConsoleReport(const char* cp932_text);
const std::string& LastConsoleError();
void ClearLastConsoleError();

// The console, message and history calls; also plugs the text instruction seams in.
void RegisterConsoleSystemCalls();

}  // namespace vk
