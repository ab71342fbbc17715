// Files kept in memory instead of on the disk, for the file stand-ins
// (_fsopen and its kin, mmioOpenA) while a test asks for them
// (TwPlatformUseMemoryFiles): a fuzzer opens the same few files many
// thousand times a second, and the disk's path lookups and streams would
// take most of its time.
//
// Paths are the stand-ins' translated ones (slashes); like Windows names
// they compare without regard to ASCII case. A folder exists when it was
// made or holds a file; "/" always exists.
#pragma once

#include <memory>
#include <string>

namespace memory_files {

using Bytes = std::shared_ptr<std::string>;

// Whether the stand-ins serve files from memory now.
bool On();

// `path` as the file or folder it names was made (in its case), or `path`
// itself when nothing has that name.
std::string Resolved(const std::string& path);

// The file at `path`, or null when there is none.
Bytes Find(const std::string& path);
bool IsFolder(const std::string& path);

// The file at `path`, emptied or made empty; null when its folder does not
// exist or a folder has that name.
Bytes Create(const std::string& path);
// Makes folder `path` in an existing folder; false when its parent is
// missing or something of that name exists.
bool MakeFolder(const std::string& path);

}  // namespace memory_files
