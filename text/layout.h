// The pending message and the message step: name pop-up, quotation markers, indentation and line breaking.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

constexpr int kMaxMessageBytes = 1023;

// ---- The pending message ----
// The text instruction: appends the bytes (text up to its NUL) to the pending message,
// which never grows beyond 1023 bytes.
void MessageTextAppend(const char* bytes, int length);
bool MessagePending();
const std::string& PendingMessage();
// A replay puts a history text up as the pending message.
void SetPendingMessage(std::string_view text);
void FreePendingMessage();
// Forgets the code position whose text went into the history last.
void ForgetLastMessagePosition();

// One message step (the proc instruction, or a replay from inside a call): lays out and
// draws at most one line. Returns 1 when it is under way (the current frame's code was
// moved back by instruction_length and an event may have been raised), 0 when finished.
int MessageStep(int instruction_length);

// ---- Line breaking ----
// The two character lists, read once from the settings (at most 255 bytes each).
bool InLineStartList(uint32_t code);  // may not begin a line
bool InLineEndList(uint32_t code);    // may not end a line
void ReloadKinsokuLists();            // read them again on next use (tests, new settings)

// Marker flags of a step.
constexpr int kQuoteOpened = 1;  // an opening bracket was folded away
constexpr int kQuoteClosed = 2;  // a closing bracket was folded away
constexpr int kParenIndent = 4;  // round brackets indent like the corner brackets

struct LineRules {
  int32_t avail = 0;  // room from the pen to the area's right edge
  int32_t width = 0;  // the style's nominal width
  int kinsoku_type = 0;
  bool space_indent = true;
  int32_t indent_offset = 0;
  int q = 0;
};
// Takes characters from the front of pending into line until the room is used, with the
// line-breaking rules; updates indent; returns the line's width. advances receives the
// advance of every character left on the line.
int BreakLine(std::string& pending, std::string& line, int32_t& indent, const LineRules& rules,
              const std::function<int(uint32_t code)>& advance, std::vector<int32_t>* advances);

// The code of the character at pos (lead byte + 256 x trail byte) and its length.
uint32_t CharCodeAt(std::string_view s, size_t pos, size_t* length);

}  // namespace vk
