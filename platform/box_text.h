// Line breaking of a message box's text: Japanese lines break between any two characters, but
// never put a closing mark such as "。" or "」" at a line's start or an opening one at its end.
#pragma once
#include <functional>
#include <string>

namespace vk::platform {

// The UTF-8 text with a '\n' wherever a line must break to fit `width`, as `width_of` measures
// a line. Existing line ends are kept; breaks at blanks drop the blank. A run of ASCII letters
// breaks only when it is wider than a whole line.
std::string BreakBoxText(const std::string& text, float width, const std::function<float(const std::string&)>& width_of);

}  // namespace vk::platform
