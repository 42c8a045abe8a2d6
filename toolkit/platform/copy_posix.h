// A file's contents copied into another open file: shared blocks where the file system can,
// else in pieces, on a thread of their own while the caller keeps telling its progress.
#pragma once

#include <sys/types.h>

#include "platform.h"

namespace ordalix::platform::posix {

// Copies from `in` (at its start) to `out`; false with errno set. `progress`, when given, is
// told how far the copy is every few milliseconds on the calling thread, whatever the kernel
// calls take, and its false ends the copy (ECANCELED) after the piece under way.
bool copyContents(int in, dev_t inDevice, int out, const CopyProgress& progress = {});

} // namespace ordalix::platform::posix
