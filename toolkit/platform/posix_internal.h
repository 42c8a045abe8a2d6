// What the files of the POSIX backend share, defined once in platform_posix.cpp.
#pragma once

#include <string>

#include <sys/stat.h>

#include "platform.h"

namespace ordalix::platform::detail {

// Keeps `error` as the thread's last error, with `text` or else the system's reason; false.
bool fail(int error, std::string text = {});
bool failErrno();
// posix::toNative, keeping its failure as the last error.
bool toNative(const Path& path, std::string& out);
bool isDotName(const char* name);
FileTime fileTimeOf(const struct stat& st);
FileStatus statusOf(const struct stat& st);

} // namespace ordalix::platform::detail
