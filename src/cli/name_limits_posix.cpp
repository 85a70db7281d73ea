// Linux: limits a folder's file system sets.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>

#include <unistd.h>

#include "files.h"
#include "name_limits.h"

namespace taletab::platform {

NameFit nameFit(const std::filesystem::path& name) {
    const std::string& bytes = name.native();
    // An empty name, or one ending in a slash, names no file.
    if (bytes.empty() || bytes.back() == '/') return NameFit::kNoFileName;
    // Cleared first, so that a -1 from pathconf with errno left at 0 reads as "no limit" rather
    // than as an error.
    errno = 0;
    long limit = ::pathconf(directoryOf(name).c_str(), _PC_NAME_MAX);
    if (limit < 0 && errno != 0) limit = NAME_MAX;
    // A limit still negative means none, so any name fits; with a limit of 255, a 300-byte last
    // part gives kTooLong.
    const bool fits = limit < 0 || name.filename().native().size() <= static_cast<std::size_t>(limit);
    return fits ? NameFit::kFits : NameFit::kTooLong;
}

}  // namespace taletab::platform
