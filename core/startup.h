// Start-up, the run loop, the runtime reset and the orderly shutdown of the engine.
#pragma once

namespace vk {

struct EngineOptions;

// Runs the engine for the options (the current folder is the game folder);
// returns the process exit status.
int RunEngine(const EngineOptions& options);
// The system calls of every subsystem but graphics (whose calls come with StartGraphics,
// once the window exists).
void RegisterEngineSystemCalls();
void ResetRuntime();
// The orderly shutdown (stores data, frees the script machine); does not exit.
void Shutdown();
// The end of the program: the --screenshot picture, the shutdown, exit.
[[noreturn]] void EndProcess(int status);
// The emergency shutdown run when a fatal box is cancelled.
void EmergencyShutdown();

}  // namespace vk
