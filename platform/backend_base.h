// Pieces every backend shares: the window picture kept in memory and the injected (replayed, timed) events.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vk::platform {

// Events that do not come from the desktop: the replay file and the
// --quit-after deadline. Both backends drain this before their own queue.
bool TakeInjectedEvent(Event* event);
// Puts an event back in front of the injected ones (a box that was answered by it
// hands the Terminate event on).
void PushBackInjectedEvent(const Event& event);
// Milliseconds until the next injected event is due (-1: none pending).
int NextInjectedDue();
// Only the Terminate event (a termination signal or the --quit-after time), for a loop that
// leaves the replayed events queued for the game; the others wait their turn.
bool TakeInjectedTerminate(Event* event);
// Milliseconds until that Terminate event is due (0: pending now, -1: none).
int NextTerminateDue();
// Picks the answer of a box without a desktop: the --answer list first, then the
// default button; the same text shown more than 3 times in a row gets Cancel/No.
BoxAnswer ChooseUnattendedAnswer(BoxButtons buttons, const std::string& caption, const std::string& text);
// The next --answer entry for a dialog, taken off the list; false when the list is empty.
bool TakeDialogAnswer(std::string* answer);
// An answer entry "wait:MS" (the box or dialog stays up MS milliseconds, at most a minute); false otherwise.
bool WaitStep(const std::string& step, int* ms);
// Runs a dialog without a desktop: prints it on stderr and answers it from the --answer list.
int RunDialogUnattended(Dialog& dialog);
// Appends UTF-8 text with quotes, backslashes and control bytes escaped (\" \\ \n \r \t \xNN).
void AppendEscaped(std::string* out, const std::string& utf8);
// One line "box: KIND "caption" "text" -> ANSWER" in UTF-8, quotes and control bytes escaped.
std::string BoxLine(BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text,
                    BoxAnswer answer);
// The notice lines: "notice: "caption" "text"" and "notice closed: "caption"", escaped as box lines.
std::string NoticeLine(const std::string& caption, const std::string& text);
std::string NoticeClosedLine(const std::string& caption);

// The window picture of a backend, copied from the game's buffer by rectangles.
class BackendBase : public Backend {
 public:
  bool WindowPicture(std::vector<uint8_t>* bgr, int* width, int* height) const override;

 protected:
  // Resizes the picture (black) when the client size changes.
  void SizePicture(int width, int height);
  // Copies the rectangles (clipped to both pictures) from the game's buffer.
  void CopyRects(const uint8_t* pixels, int width, int height, int stride, const Rect* rects, int count);

  std::vector<uint8_t> picture_;  // rows of 3 * pic_w_ bytes
  int pic_w_ = 0, pic_h_ = 0;
};

// Made by the sdl backend's own file; null with *error when SDL cannot start.
Backend* MakeSdlBackend(std::string* error);
Backend* MakeHeadlessBackend();

}  // namespace vk::platform
