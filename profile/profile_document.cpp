/*
 * Reads an INI file's bytes in place: it detects the encoding from a byte-order mark or from UTF-8
 * validity, takes the first line end it meets, and indexes the section headers in one pass,
 * leaving key lines unparsed until a look-up reaches them. Lines are located by byte offsets
 * (bounds) and sorted into blank, other, header or key lines with unit offsets (classify); names
 * are decoded and folded only on demand. Sections enter a linear-probing table of indexes plus
 * one, keyed by a hash of the folded name, so findSection compares text only when hashes match.
 * extend appends bytes and resumes the header search where the old bytes ended.
 */
#include "profile_document.h"

#include <algorithm>
#include <cstring>

#include "profile_text.h"

namespace ordalix::profile {

using namespace platform;

// Unit offsets in a Line equal byte offsets for the three 8-bit encodings.
std::size_t Document::unitSize() const {
    return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE ? 2 : 1;
}

char16_t Document::unitAt(std::size_t byte) const {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + byte;
    switch (encoding) {
    case Encoding::Utf16LE:
        return static_cast<char16_t>(b[0] | (b[1] << 8));
    case Encoding::Utf16BE:
        return static_cast<char16_t>((b[0] << 8) | b[1]);
    default:
        return b[0];
    }
}

// An 8-bit line becomes one char16_t per byte, to be decoded later by decode. For UTF-16 the loop
// stops before an odd trailing byte, so 5 content bytes yield 2 units.
std::u16string Document::units(const Line& line) const {
    if (unitSize() == 1) {
        const auto* first = reinterpret_cast<const unsigned char*>(bytes.data()) + line.start;
        return std::u16string(first, first + (line.end - line.start));
    }
    std::u16string out;
    out.reserve((line.end - line.start) / 2);
    for (std::size_t b = line.start; b + 2 <= line.end; b += 2)
        out += unitAt(b);
    return out;
}

// The reverse of units for 8-bit encodings: each unit holds one byte, so narrowing it back loses
// nothing, and the bytes are then decoded by the file's encoding.
std::u16string Document::decode(const std::u16string& units) const {
    if (unitSize() == 2)
        return units;
    const std::string raw(units.begin(), units.end());
    if (encoding == Encoding::CodePage)
        return fromCodePage(raw.data(), raw.size());
    return utf8ToUtf16(raw.data(), raw.size());
}

// Only the code page can fail; UTF-8 and UTF-16 output always return true, and no byte-order mark
// is written here.
bool Document::encode(const std::u16string& text, std::string& out) const {
    out.clear();
    if (encoding == Encoding::CodePage)
        return toCodePage(text, out);
    if (unitSize() == 1) {
        utf16ToUtf8(text, out, false);
        return true;
    }
    out.reserve(text.size() * 2);
    // Each unit is split into its high and low byte, ordered by endianness: u'é' (0x00E9) becomes
    // E9 00 in little-endian and 00 E9 in big-endian.
    for (const char16_t c : text) {
        const char hi = static_cast<char>(c >> 8);
        const char lo = static_cast<char>(c & 0xFF);
        if (encoding == Encoding::Utf16LE)
            out += lo, out += hi;
        else
            out += hi, out += lo;
    }
    return true;
}

// Every whole unit after the mark is read; an odd trailing byte of a UTF-16 file is left out.
std::u16string Document::text() const {
    std::u16string units;
    units.reserve((bytes.size() - bomSize) / unitSize());
    for (std::size_t b = bomSize; b + unitSize() <= bytes.size(); b += unitSize())
        units += unitAt(b);
    return decode(units);
}

bool Document::endsWithLineEnd() const {
    const std::size_t size = bytes.size();
    // An empty file, or one holding only its mark, counts as ending in a line end, so no line end
    // has to come before the first line added.
    if (size <= bomSize)
        return true;
    if ((size - bomSize) % unitSize() != 0)
        return false; // half a unit ends the last line
    const char16_t last = unitAt(size - unitSize());
    return last == u'\r' || last == u'\n';
}

// `from` and `to` count units from line.start. For 8-bit encodings they are byte offsets decoded
// as one span; in UTF-16, unit u lies at byte line.start + 2u and needs no conversion.
std::u16string Document::decodeUnits(const Line& line, std::size_t from, std::size_t to) const {
    if (unitSize() == 1) {
        const char* first = bytes.data() + line.start + from;
        if (encoding == Encoding::CodePage)
            return fromCodePage(first, to - from);
        return utf8ToUtf16(first, to - from);
    }
    std::u16string out;
    out.reserve(to - from);
    for (std::size_t u = from; u < to; ++u)
        out += unitAt(line.start + 2 * u);
    return out;
}

// The raw name span still holds doubled quotes; after each quote the loop skips the next unit, its
// double, so a""b becomes a"b before decoding and folding.
std::u16string Document::keyName(const Line& line) const {
    if (!line.quotedName)
        return fold(decodeUnits(line, line.nameUnit, line.nameEndUnit));
    // Doubled quotes stand for one.
    std::u16string units;
    for (std::size_t u = line.nameUnit; u < line.nameEndUnit; ++u) {
        const char16_t c = unitAt(line.start + u * unitSize());
        units += c;
        if (c == u'"')
            ++u;
    }
    return fold(decode(units));
}

// The fast path lowers only A–Z by 32 and compares bytes without decoding, so "Name" matches
// u"name". A quoted name, any byte of 0x80 or more, or a UTF-16 file falls through to keyName.
bool Document::keyIs(const Line& line, const std::u16string& folded) const {
    if (unitSize() == 1 && !line.quotedName) {
        // Plain ASCII compares in place; anything else is decoded and folded.
        const std::size_t size = line.nameEndUnit - line.nameUnit;
        const auto* name =
            reinterpret_cast<const unsigned char*>(bytes.data()) + line.start + line.nameUnit;
        bool ascii = true;
        for (std::size_t i = 0; i < size && ascii; ++i)
            ascii = name[i] < 0x80;
        if (ascii) {
            if (size != folded.size())
                return false;
            for (std::size_t i = 0; i < size; ++i) {
                const unsigned char c = name[i];
                if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != folded[i])
                    return false;
            }
            return true;
        }
    }
    return keyName(line) == folded;
}

namespace {

// Marks are tested longest first (EF BB BF, then FF FE, then FE FF), and bomSize tells every later
// read where the text starts. Without a mark, a single invalid UTF-8 sequence makes the whole file
// code page.
Encoding detectEncoding(const std::string& bytes, std::size_t& bomSize) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return bomSize = 3, Encoding::Utf8Bom;
    if (bytes.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return bomSize = 2, Encoding::Utf16LE;
    if (bytes.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return bomSize = 2, Encoding::Utf16BE;
    bomSize = 0;
    return isValidUtf8(bytes.data(), bytes.size()) ? Encoding::Utf8 : Encoding::CodePage;
}

// A line's units: read in place for 8-bit encodings, copied out of UTF-16.
struct Bytes {
    const unsigned char* p;
    // Widening each byte lets one classify template read 8-bit lines in place and UTF-16 lines
    // from a copy.
    char16_t operator[](std::size_t i) const { return p[i]; }
};

// Sorts one line's content (`n` units) into a kind; a header's folded name goes to `header`.
template <typename Units>
void classify(const Document& doc, Line& line, const Units& u, std::size_t n,
              std::u16string& header) {
    std::size_t begin = 0;
    std::size_t end = n;
    while (begin < end && isBlank(u[begin]))
        ++begin;
    while (end > begin && isBlank(u[end - 1]))
        --end;
    // Blanks at both ends are trimmed first, so a line of only blanks is Blank.
    if (begin == end) {
        line.kind = Line::Blank;
        return;
    }
    // Offsets are stored as 32-bit values, so a line longer than UINT32_MAX units is never treated
    // as a key or header.
    if (u[begin] == u';' || n > UINT32_MAX) {
        line.kind = Line::Other;
        return;
    }
    // The closing bracket is searched from the right: "[a]b]" names the section "a]b". Without any
    // ']', parsing falls through, so "[a=b" becomes the key "[a".
    if (u[begin] == u'[') {
        std::size_t close = n;
        while (close > begin + 1 && u[close - 1] != u']')
            --close;
        if (close > begin + 1) {
            --close;
            line.kind = Line::Header;
            header = fold(trimmed(doc.decodeUnits(line, begin + 1, close)));
            return;
        }
    }
    std::size_t equals = n;
    // If the quote never closes, or no "=" follows it after blanks, quotedName stays false and the
    // line is parsed below as an unquoted key, quote included.
    if (u[begin] == u'"') {
        // A quoted key: doubled quotes stand for one, and "=" follows the closing quote.
        std::size_t i = begin + 1;
        for (; i < end; ++i) {
            if (u[i] == u'"') {
                if (i + 1 < end && u[i + 1] == u'"')
                    ++i;
                else
                    break;
            }
        }
        std::size_t j = i + 1;
        while (j < end && isBlank(u[j]))
            ++j;
        if (i < end && j < end && u[j] == u'=') {
            line.quotedName = true;
            line.nameUnit = static_cast<std::uint32_t>(begin + 1);
            line.nameEndUnit = static_cast<std::uint32_t>(i);
            equals = j;
        }
    }
    if (!line.quotedName) {
        // The name runs to the first "=", with the blanks before it trimmed. For "  k = v  " the
        // name is [2,3) and the value [6,7); with no "=" the line is Other.
        equals = begin;
        while (equals < end && u[equals] != u'=')
            ++equals;
        if (equals >= end) {
            line.kind = Line::Other;
            return;
        }
        std::size_t nameEnd = equals;
        while (nameEnd > begin && isBlank(u[nameEnd - 1]))
            --nameEnd;
        line.nameUnit = static_cast<std::uint32_t>(begin);
        line.nameEndUnit = static_cast<std::uint32_t>(nameEnd);
    }
    line.kind = Line::Key;
    // A value may be empty: for "k=" valueUnit equals valueEndUnit.
    std::size_t value = equals + 1;
    while (value < end && isBlank(u[value]))
        ++value;
    line.valueUnit = static_cast<std::uint32_t>(value);
    line.valueEndUnit = static_cast<std::uint32_t>(end);
}

// Where the line that starts at `start` ends, and where the next one starts.
void bounds(const Document& doc, std::size_t start, std::size_t& end, std::size_t& next) {
    // A line ends at its first CR or LF, and next steps over a CR, an LF or one CRLF pair, so
    // "\r\r" is two line ends.
    const std::size_t unit = doc.unitSize();
    const std::size_t size = doc.bytes.size();
    end = start;
    if (unit == 1) {
        const auto* raw = reinterpret_cast<const unsigned char*>(doc.bytes.data());
        while (end < size && raw[end] != '\r' && raw[end] != '\n')
            ++end;
    } else {
        while (end + unit <= size) {
            const char16_t c = doc.unitAt(end);
            if (c == u'\r' || c == u'\n')
                break;
            end += unit;
        }
        // When only part of a unit remains, the line's content takes it, and no unit is read past
        // the file's size.
        if (end + unit > size)
            end = size; // the last line, an odd trailing byte included
    }
    next = end;
    if (next < size) {
        const bool cr = doc.unitAt(next) == u'\r';
        next += unit;
        if (cr && next + unit <= size && doc.unitAt(next) == u'\n')
            next += unit;
    }
}

// The header name is handed over only when a pointer is given; lineAt passes none.
Line classified(const Document& doc, std::size_t start, std::size_t end, std::size_t next,
                std::u16string* header) {
    Line line;
    line.start = start;
    line.end = end;
    line.next = next;
    std::u16string name;
    if (doc.unitSize() == 1) {
        const auto* raw = reinterpret_cast<const unsigned char*>(doc.bytes.data());
        classify(doc, line, Bytes{raw + start}, end - start, name);
    } else {
        const std::u16string u = doc.units(line);
        classify(doc, line, u, u.size(), name);
    }
    if (header)
        *header = std::move(name);
    return line;
}

// Where a header line's name lies, in units from the line's start, blanks trimmed: a line is a
// header when its first unit that is not blank opens a bracket and a later one closes it.
bool headerName(const Document& doc, std::size_t start, std::size_t end, std::size_t& from,
                std::size_t& to) {
    // The same bracket rule as classify, but it returns a unit range instead of a decoded name, so
    // findSections can hash ASCII headers without decoding them.
    const std::size_t unit = doc.unitSize();
    const std::size_t n = (end - start) / unit;
    const auto at = [&](std::size_t u) { return doc.unitAt(start + u * unit); };
    std::size_t begin = 0;
    while (begin < n && isBlank(at(begin)))
        ++begin;
    if (begin == n || at(begin) != u'[')
        return false;
    std::size_t close = n;
    while (close > begin + 1 && at(close - 1) != u']')
        --close;
    if (close <= begin + 1)
        return false;
    from = begin + 1;
    to = close - 1;
    while (from < to && isBlank(at(from)))
        ++from;
    while (to > from && isBlank(at(to - 1)))
        --to;
    return true;
}

constexpr std::uint64_t HashStart = 14695981039346656037ull;

// Both nameHash and headerHash must go through this one step, or a name asked for would never
// reach the slot its header was entered in.
std::uint64_t hashed(std::uint64_t h, char16_t c) {
    return (h ^ c) * 1099511628211ull;
}

std::uint64_t nameHash(const std::u16string& folded) {
    std::uint64_t h = HashStart;
    for (const char16_t c : folded)
        h = hashed(h, c);
    return h;
}

// The hash of a header's folded name; plain ASCII is folded in place.
std::uint64_t headerHash(const Document& doc, const Line& line, std::size_t from, std::size_t to) {
    // For ASCII, folding in place matches nameHash(fold(...)). At the first byte of 0x80 or more
    // the partial hash is dropped and the name is decoded in full.
    if (doc.unitSize() == 1) {
        const auto* raw = reinterpret_cast<const unsigned char*>(doc.bytes.data()) + line.start;
        std::uint64_t h = HashStart;
        std::size_t i = from;
        for (; i < to && raw[i] < 0x80; ++i)
            h = hashed(h, raw[i] >= 'A' && raw[i] <= 'Z' ? raw[i] + 32 : raw[i]);
        if (i == to)
            return h;
    }
    return nameHash(fold(doc.decodeUnits(line, from, to)));
}

void insert(Document& doc, std::size_t index);

void rebuildTable(Document& doc) {
    // The size stays a power of two, so `& mask` works, and it stays at least three times the
    // section count: 20 sections give 16, 32, then 64. Entering indexes in order keeps the first
    // section of each name.
    std::size_t size = 16;
    while (size < doc.sections.size() * 3)
        size *= 2;
    doc.table.assign(size, 0);
    for (std::size_t i = 0; i < doc.sections.size(); ++i)
        insert(doc, i);
}

// Enters a section unless one of its name came before it.
void insert(Document& doc, std::size_t index) {
    // The table grows once it holds fewer than twice index+1 slots: index 8 needs 18, so with 9
    // sections it is rebuilt to 32.
    if (doc.table.size() < (index + 1) * 2) {
        rebuildTable(doc); // enters `index` too
        return;
    }
    const std::size_t mask = doc.table.size() - 1;
    const Section& section = doc.sections[index];
    // A zero slot is empty, so a slot stores index+1. Probing stops at this index or at an earlier
    // section of the same name, which stays the one findSection returns.
    for (std::size_t slot = section.hash & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t held = doc.table[slot];
        if (held == 0) {
            doc.table[slot] = static_cast<std::uint32_t>(index + 1);
            return;
        }
        const Section& other = doc.sections[held - 1];
        if (held - 1 == index ||
            (other.hash == section.hash && doc.sectionName(other) == doc.sectionName(section)))
            return;
    }
}

// Finds the sections among the lines from `start` on.
void findSections(Document& doc, std::size_t start) {
    const std::size_t size = doc.bytes.size();
    const char* raw = doc.bytes.data();
    while (start < size) {
        std::size_t end = 0;
        std::size_t next = 0;
        // This pre-check skips only spaces and tabs; any line that starts with '[' after them
        // still goes to headerName, which decides.
        if (doc.unitSize() == 1) {
            // The common case, at the speed of memchr: most lines are keys, and only the first
            // unit that is not blank tells that a line is none of our business.
            const void* lf = std::memchr(raw + start, '\n', size - start);
            const std::size_t lfAt = lf ? static_cast<const char*>(lf) - raw : size;
            // CR is searched only up to the LF, so a CR further on is not mistaken for this line's
            // end, and a lone CR ends a line too.
            const void* cr = std::memchr(raw + start, '\r', lfAt - start);
            end = cr ? static_cast<const char*>(cr) - raw : lfAt;
            next = end;
            if (next < size) {
                if (raw[next++] == '\r' && next < size && raw[next] == '\n')
                    ++next;
            }
            std::size_t first = start;
            while (first < end && (raw[first] == ' ' || raw[first] == '\t'))
                ++first;
            if (first == end || raw[first] != '[') {
                start = next;
                continue;
            }
        } else {
            bounds(doc, start, end, next);
        }
        std::size_t from = 0;
        std::size_t to = 0;
        if (headerName(doc, start, end, from, to)) {
            // Each header closes the previous section at its own start; a new section runs to the
            // file's end until another header follows.
            if (!doc.sections.empty())
                doc.sections.back().end = start;
            Line line;
            line.start = start;
            line.end = end;
            line.next = next;
            doc.sections.push_back(Section{start, next, size, headerHash(doc, line, from, to)});
            insert(doc, doc.sections.size() - 1);
        }
        start = next;
    }
}

} // namespace

// `byte` must be a line's start, or the line is classified from the middle.
Line Document::lineAt(std::size_t byte) const {
    std::size_t end = 0;
    std::size_t next = 0;
    bounds(*this, byte, end, next);
    return classified(*this, byte, end, next, nullptr);
}

// Names are not stored: the header line is read again on each call, and headerName's result goes
// unchecked because only lines it accepted were entered as sections.
std::u16string Document::sectionName(const Section& section) const {
    const Line line = lineAt(section.header);
    std::size_t from = 0;
    std::size_t to = 0;
    headerName(*this, line.start, line.end, from, to);
    return fold(decodeUnits(line, from, to));
}

// With no sections the table is empty and nothing is found. Only the first section of a name is in
// the table, so later duplicates are never returned.
const Section* Document::findSection(const std::u16string& folded) const {
    if (table.empty())
        return nullptr;
    const std::uint64_t hash = nameHash(folded);
    const std::size_t mask = table.size() - 1;
    for (std::size_t slot = hash & mask; table[slot] != 0; slot = (slot + 1) & mask) {
        const Section& section = sections[table[slot] - 1];
        if (section.hash == hash && sectionName(section) == folded)
            return &section;
    }
    return nullptr;
}

// A linear scan of the section's lines; the first matching key wins, even when the name appears
// again later.
std::optional<Line> Document::findKey(const Section& section, const std::u16string& folded) const {
    for (std::size_t at = section.body; at < section.end;) {
        const Line line = lineAt(at);
        if (line.kind == Line::Key && keyIs(line, folded))
            return line;
        at = line.next;
    }
    return std::nullopt;
}

// Bytes "a=1\r\n\r\n" ending the section: the first step goes back over the last CRLF to the blank
// line at byte 5, and the second finds "a=1" at byte 0. If every line is blank, the header is
// returned.
Line Document::lastContent(const Section& section) const {
    if (unitSize() == 1) {
        // From the section's end back, line by line: a section may hold a whole day's records,
        // and each of them appended would otherwise read it all.
        const char* raw = bytes.data();
        std::size_t end = section.end;
        while (end > section.body) {
            std::size_t start = end;
            // Over the line end that closes the previous line, then back to its start.
            if (raw[start - 1] == '\n') {
                --start;
                if (start > section.body && raw[start - 1] == '\r')
                    --start;
            } else if (raw[start - 1] == '\r') {
                --start;
            }
            while (start > section.body && raw[start - 1] != '\n' && raw[start - 1] != '\r')
                --start;
            const Line line = lineAt(start);
            if (line.kind != Line::Blank)
                return line;
            end = start;
        }
        return lineAt(section.header);
    }
    // UTF-16 is scanned forward, keeping the last line that is not blank.
    Line last = lineAt(section.header);
    for (std::size_t at = section.body; at < section.end;) {
        const Line line = lineAt(at);
        if (line.kind != Line::Blank)
            last = line;
        at = line.next;
    }
    return last;
}

std::vector<Line> Document::keys(const Section& section) const {
    std::vector<Line> out;
    for (std::size_t at = section.body; at < section.end;) {
        const Line line = lineAt(at);
        if (line.kind == Line::Key)
            out.push_back(line);
        at = line.next;
    }
    return out;
}

// Appended lines belong to the last section until a header comes, so its end moves first. The
// search resumes at the old size, which must be a line start.
void Document::extend(const std::string& more) {
    const std::size_t start = bytes.size();
    bytes += more;
    if (!sections.empty())
        sections.back().end = bytes.size();
    findSections(*this, start);
}

Document parse(std::string bytes) {
    Document doc;
    doc.bytes = std::move(bytes);
    doc.encoding = detectEncoding(doc.bytes, doc.bomSize);
    // New lines take the file's first line end.
    std::size_t end = 0;
    std::size_t next = 0;
    // A two-unit line end can only be CRLF, since bounds steps over no other pair. A file with no
    // line end keeps the default "\r\n".
    for (std::size_t start = doc.bomSize; start < doc.bytes.size(); start = next) {
        bounds(doc, start, end, next);
        if (next != end) {
            const std::size_t unit = doc.unitSize();
            doc.lineEnd = next - end == 2 * unit     ? u"\r\n"
                          : doc.unitAt(end) == u'\r' ? u"\r"
                                                     : u"\n";
            break;
        }
    }
    // Headers are searched only after the byte-order mark.
    findSections(doc, doc.bomSize);
    return doc;
}

} // namespace ordalix::profile
