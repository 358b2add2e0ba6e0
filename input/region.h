// Mouse regions of the script threads (choices, menus, buttons), the mouse handlers and the cursor.
#pragma once
#include <cstdint>
#include <vector>

namespace vk {
struct ScriptThread;
namespace platform {
struct Event;
}

struct MouseRegion {
  int32_t id;
  int32_t x, y, w, h;  // game pixels; x <= px < x + w
  uint32_t on_enter, on_leave, on_click;  // function name hashes, 0 none
  int32_t state;  // 0 outside, 1 the pointer is over it, 2 clicked
  int32_t depth;  // call depth when added; active while depth >= the thread's depth
  int32_t key;    // shortcut virtual key, 0 none
  bool key_selected;
  uint32_t serial;  // unique in the process; the frames name their focus by it

  bool Contains(int32_t px, int32_t py) const {
    return px >= x && py >= y && int64_t(px) < int64_t(x) + w && int64_t(py) < int64_t(y) + h;
  }
};

// The words of a call frame's choice state.
enum ChoiceWord { kClickAnywhere = 0, kCancelFunction, kThirdFunction, kPageFunction, kFocused, kKeyFocused };

// The regions of a thread in the order they were added (null when it has none).
const std::vector<MouseRegion>* ThreadRegions(const ScriptThread* t);
// The thread-reset hand-off of the region list.
void FreeRegionList(void* list);

// One call of a script function that a poll makes: arguments in order (the first is given first).
struct ScriptCall {
  uint32_t hash;
  int argc;
  int32_t args[5];
};
// Makes the current thread call the functions after the running system call, in the order given.
// Unknown functions are left out. Returns how many calls were entered.
int EnterScriptCalls(const ScriptCall* calls, int count);

// The real pointer position in window client pixels, as the last mouse message gave it.
void RealPointerPosition(int32_t* x, int32_t* y);
// The engine's pointer (live and snapshot) at a game point; x = -10000 takes the real position.
void SetEnginePointer(int32_t x, int32_t y);

// The window-message side of the mouse handlers (button downs, double clicks, ups).
void MouseHookEvent(const platform::Event& e);
bool MouseHookInstalled();
// Process state of the mouse handlers and the cursor back to the start (tests, start-up).
void ResetMouseHandlers();
void ResetCursorState();

// The system calls of mouse regions, mouse handlers and the cursor; installs the thread
// hand-off and the mouse message hook.
void RegisterRegionSystemCalls();
// Parts of it, for the files that hold them.
void RegisterMouseHandlerCalls();
void RegisterCursorCalls();

}  // namespace vk
