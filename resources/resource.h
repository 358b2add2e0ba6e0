// Resource access by plain file name through the mounted folders, archives and the hard-disk cache.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace vk {

// Opens a resource positioned at its first byte. Never returns null: a missing
// resource shows the retry box, and Cancel ends the process. For an archive
// entry the stream is the archive file at the entry's offset; read no more
// than ResourceSize bytes.
FILE* Ffopen(const char* name, const char* mode);
// The same search without the box: null when the resource is not found.
FILE* TryFfopen(const char* name, const char* mode);
uint32_t ResourceSize(const char* name);  // 0 when not found
uint64_t ResourceTime(const char* name);  // Windows file time of a loose or folder file; 0 otherwise
// The physical file that holds it, as a path the host can open (UTF-8, '/'):
// the loose file, the folder file or the archive. Empty and false when not found.
bool ResourcePath(const char* name, std::string& out);
bool ResourceExists(const char* name);

}  // namespace vk
