// Registration of the script machine's own system calls (general calls, threads and waits).
#pragma once

namespace vk {

// Registers every general system call of the script machine and those of
// threads, waits and timing.
void RegisterCoreCalls();
void RegisterGeneralCalls();

}  // namespace vk
