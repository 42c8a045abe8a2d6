// The text of a freedesktop.org trash's info files, which Wine's recycle bin writes too.
#pragma once

#include <string>

namespace ordalix::platform {

// Percent-encoding of a byte path as URLs escape it: unreserved characters and the delimiter
// stay, every other byte becomes %XX, so that readers get back the exact bytes.
std::string percentEncoded(const std::string& bytes);
// The bytes back; a malformed escape is kept as it stands.
std::string percentDecoded(const std::string& text);
// The path an info file's contents name (its Path= line, decoded); empty when none.
std::string trashInfoPath(const std::string& contents);

} // namespace ordalix::platform
