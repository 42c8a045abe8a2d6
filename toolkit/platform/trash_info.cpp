// The text of a freedesktop.org trash's info files.
#include "trash_info.h"

#include <cstring>

namespace ordalix::platform {

namespace {

// Value of one hex digit in either case, or -1, which tells percentDecoded the escape is
// malformed.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string percentEncoded(const std::string& bytes) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    // Room for about one escaped byte in four; each escape takes three characters.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // strchr also matches the string's terminating NUL, so the u != 0 test below is what sends
        // a zero byte to %00.
        const bool unreserved = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                                (u >= '0' && u <= '9') || std::strchr("-_.!~*'()/", u) != nullptr;
        if (unreserved && u != 0) {
            out += c;
        } else {
            out += '%';
            // High nibble first: byte 0xE9 gives "%E9", a space gives "%20".
            out += Hex[u >> 4];
            out += Hex[u & 0xF];
        }
    }
    return out;
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two characters after the '%': "a%4" is kept as it stands, and "%4G"
        // keeps its '%' because the low digit fails.
        const int high = text[i] == '%' && i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            // Together with the loop's ++i, this skips both hex digits.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Takes the first line that starts with "Path=" in any section. Lines end in \n or \r\n.
std::string trashInfoPath(const std::string& contents) {
    std::size_t at = 0;
    while (at < contents.size()) {
        std::size_t end = contents.find('\n', at);
        if (end == std::string::npos)
            end = contents.size();
        std::string line = contents.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("Path=", 0) == 0)
            return percentDecoded(line.substr(5));
        // On the last line end equals the size, so at goes past the end and the loop stops.
        at = end + 1;
    }
    return {};
}

} // namespace ordalix::platform
