// The pointer as scripts see it: position and buttons in game pixels, placing it, and hiding it.
#include "core/syscall.h"
#include "graphics/present.h"
#include "input/input.h"
#include "input/region.h"
#include "platform/pointer.h"

namespace vk {
namespace {

bool g_hidden = false;

void call_mouse_x(int argc) {
  int32_t x, y;
  MouseGamePosition(&x, &y);
  ReturnInt(x);
}

void call_mouse_y(int argc) {
  int32_t x, y;
  MouseGamePosition(&x, &y);
  ReturnInt(y);
}

void call_mouse_buttons(int argc) {
  int bits = 0;
  if (KeyHeld(code::Decide)) bits |= 1;
  if (KeyHeld(code::Cancel)) bits |= 2;
  if (KeyHeld(code::Third)) bits |= 4;
  // The wheel also presses 33 (positive) and 34 (negative) but never sets them held, so a turn
  // shows here only while KeyHeld counts the press as fresh, 15 ms.
  if (KeyHeld(33)) bits |= 8;
  if (KeyHeld(34)) bits |= 16;
  ReturnInt(bits);
}

void call_mouse_set_pos(int argc) {
  SetEnginePointer(ArgInt(0), ArgInt(1));
  ReturnInt(0);
}

void call_mouse_set_cursor(int argc) {
  SetEnginePointer(ArgInt(0), ArgInt(1));
  // The warp takes client pixels, so the position is read back through MouseClientPosition instead
  // of passing the script's arguments on.
  int32_t x, y;
  MouseClientPosition(&x, &y);
  platform::WarpPointer(x, y);
  ReturnInt(0);
}

void call_mouse_in_window(int argc) {
  // Once the pointer has left, the stored position is still the last one inside the window, so the
  // bounds test alone could pass.
  if (!MouseTracking()) {
    ReturnInt(0);
    return;
  }
  int32_t x, y;
  MouseGamePosition(&x, &y);
  const ViewGeometry& v = View();
  int64_t w = v.view_width > 0 ? v.view_width : ClientAreaWidth();
  int64_t h = v.view_height > 0 ? v.view_height : ClientAreaHeight();
  // The far edges are exclusive: with scroll_x = 100 and w = 640, x = 739 is inside and 740 is
  // not.
  bool inside = x >= v.scroll_x && y >= v.scroll_y && x < v.scroll_x + w && y < v.scroll_y + h;
  ReturnInt(inside ? 1 : 0);
}

void call_cursor_show(int argc) {
  // Read before g_hidden changes, because the script gets the previous visibility back.
  bool was_visible = !g_hidden;
  g_hidden = ArgInt(0) == 0;
  platform::SetPointerVisible(!g_hidden);
  ReturnInt(was_visible ? 1 : 0);
}

}  // namespace

void ResetCursorState() {
  // The platform is called only when a script left the pointer hidden.
  if (g_hidden) platform::SetPointerVisible(true);
  g_hidden = false;
}

void RegisterCursorCalls() {
  RegisterSystemCall(0xEFD49BC9, call_mouse_x);
  RegisterSystemCall(0x72DB7ABF, call_mouse_y);
  RegisterSystemCall(0x2075C300, call_mouse_buttons);
  RegisterSystemCall(0xB84C9953, call_mouse_set_pos);
  RegisterSystemCall(0xD4590BD3, call_mouse_set_cursor);
  RegisterSystemCall(0x3670B283, call_mouse_in_window);
  RegisterSystemCall(0xAB13BE44, call_cursor_show);
}

}  // namespace vk
