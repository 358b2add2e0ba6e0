// Files that hold the player's data: whole-file replacement that never leaves half a file, checked appends and
// reads that tell a missing file from an unreadable one, with a fault seam for the tests.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vk {

// The temporary file a replacement is written to first: beside the target, so that the rename stays in one
// file system. A leftover from a crash is never read and is overwritten by the next write of the same target.
std::string TemporaryFileFor(const std::string& host_path);

// Writes the bytes to the temporary file, flushes it to the disk, renames it over the target and flushes the
// folder, so that the target is always either the old file or the complete new one. Every step's result is
// checked; on a failure before the rename the target is untouched and the temporary removed. Only when the
// folder cannot be flushed after the rename does the target already hold the new bytes; that is still a
// failure, since the new name may not survive a crash. `why` (when given) names the failed step and its
// cause. A new file gets `mode`; a file that existed keeps its own permission bits.
bool WriteFileAtomically(const std::string& host_path, const void* data, size_t size, std::string* why = nullptr,
                         mode_t mode = 0644);
inline bool WriteFileAtomically(const std::string& host_path, const std::vector<uint8_t>& bytes,
                                std::string* why = nullptr, mode_t mode = 0644) {
  return WriteFileAtomically(host_path, bytes.data(), bytes.size(), why, mode);
}

// Keeping a damaged file aside before anything replaces it. The copies are NAME.bad (the newest), NAME.bad1,
// ... NAME.bad9 (the oldest kept): a new copy moves the older ones up by one, and past the last the oldest goes,
// so that a game damaging its file again and again keeps a bounded number. Bytes that one of the copies
// already holds are not kept twice. False (with the cause) when the copy could not be made; the older copies
// are all still there then, perhaps under the next number.
constexpr int kDamagedCopies = 10;
std::string DamagedCopyName(const std::string& host_path, int k);  // k = 0 is NAME.bad
bool KeepDamagedCopy(const std::string& host_path, const std::vector<uint8_t>& bytes, std::string* why = nullptr);

// Appends the bytes as one piece (a log line): when the write fails part-way the file is cut back to the
// length it had, so that no half line is left for the next one to run into. Not flushed to the disk.
bool AppendToFile(const std::string& host_path, const void* data, size_t size, std::string* why = nullptr);

// Reading a whole file. Missing means there is no file of that name (or no folder); Failed means a file is
// there but could not be read completely (no permission, an input error, not a regular file, larger than the
// limit), so that a writer must not take it for absent and write over it.
enum class ReadResult { Read, Missing, Failed };
ReadResult ReadFileBytes(const std::string& host_path, std::vector<uint8_t>* out, size_t max_size,
                         std::string* why = nullptr);

// Why a file cannot be read, for a tool's message: "no such file", "a folder, not a file", or the
// system's reason (permission, ...). Empty when it opens.
std::string UnreadableReason(const std::string& host_path);

// ---- Fault seam ----
// Every open, read, write, flush, close and rename that the functions above make counts as one step. After
// InjectFileFault(n, error) step n (counted from 1) fails with that errno and nothing is done for it; with
// short_transfer it moves only half of its bytes instead (at least one), as a disk nearly full or a signal
// may make it. The fault fires once. Inert unless armed.
void InjectFileFault(int step, int error, bool short_transfer = false);
void ClearFileFault();
int FileStepsTaken();  // steps since the last InjectFileFault or ClearFileFault

}  // namespace vk
