// Registration of the page, picture and drawing system calls.
#pragma once

namespace vk {

// Registers the page, picture and drawing calls and makes pictures come from
// the resource layer. Start-up calls it once before the first script runs.
void RegisterGraphicsSystemCalls();

}  // namespace vk
