#include "core/XmlNesting.h"

#include <cstring>

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

// The scan ends each piece of markup where the reader ends it, so that
// whatever the scan passes over the reader passes over too: a '<' in a
// text's content, a comment, CDATA, a processing instruction, a document
// type or an attribute value opens no element. Where the reader would
// refuse the text, the scan stops, since the reader goes no deeper.

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Anything but white space, '/', '>', '?' and the end.
bool isNameByte(char c) { return c != '\0' && !isSpace(c) && c != '/' && c != '>' && c != '?'; }

// As a name byte, but neither '<', '=' nor '!'.
bool isAttributeNameByte(char c) { return isNameByte(c) && c != '<' && c != '=' && c != '!'; }

class Scan {
public:
    explicit Scan(const char* text) : p(text) {}

    bool deeperThan(std::size_t limit)
    {
        if (std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        std::size_t depth = 0;
        for (;;) {
            skipSpace();
            if (*p == '\0') return false;
            if (*p != '<') {
                // Text lies only inside an element and runs to the next markup.
                if (depth == 0) return false;
                while (*p != '\0' && *p != '<') ++p;
                continue;
            }
            ++p;
            if (*p == '/' && depth > 0) {
                ++p;
                skipName();
                skipSpace();
                if (*p != '>') return false;
                ++p;
                --depth;
                continue;
            }
            if (*p == '?' || *p == '!') {
                if (!skipNonElement()) return false;
                continue;
            }
            // The reader takes the element's level before it reads the name.
            if (++depth > limit) return true;
            const char* name = p;
            skipName();
            if (p == name) return false;
            skipSpace();
            if (!skipAttributes()) return false;
            if (*p == '>') {
                ++p;
            } else if (p[0] == '/' && p[1] == '>') {
                p += 2;
                --depth;
            } else {
                return false;
            }
        }
    }

private:
    void skipSpace()
    {
        while (isSpace(*p)) ++p;
    }
    void skipName()
    {
        while (isNameByte(*p)) ++p;
    }

    // Past the first mark at or after p; false when the text ends before one.
    bool skipPast(const char* mark)
    {
        const char* found = std::strstr(p, mark);
        if (found == nullptr) return false;
        p = found + std::strlen(mark);
        return true;
    }

    // A declaration, processing instruction, comment, CDATA, document type or
    // other markup opened by "<!", with p at its '?' or '!'.
    bool skipNonElement()
    {
        if (*p == '?') {
            ++p;
            return skipPast("?>");
        }
        if (p[1] == '-' && p[2] == '-') {
            p += 3;
            return skipPast("-->");
        }
        if (std::strncmp(p + 1, "[CDATA[", 7) == 0) {
            p += 8;
            return skipPast("]]>");
        }
        if (std::strncmp(p + 1, "DOCTYPE", 7) == 0 && isSpace(p[8])) {
            p += 9;
            return skipDoctype();
        }
        ++p;
        return skipPast(">");
    }

    // A document type ends at the first '>' outside its brackets, which nest.
    bool skipDoctype()
    {
        for (std::size_t brackets = 0;; ++p) {
            if (*p == '\0') return false;
            if (*p == '>' && brackets == 0) break;
            if (*p == '[') {
                ++brackets;
            } else if (*p == ']' && brackets > 0) {
                --brackets;
            }
        }
        ++p;
        return true;
    }

    // The attributes of a start tag, each followed by white space; false
    // where the reader refuses one.
    bool skipAttributes()
    {
        while (isAttributeNameByte(*p)) {
            while (isAttributeNameByte(*p)) ++p;
            skipSpace();
            if (*p != '=') return false;
            ++p;
            skipSpace();
            const char quote = *p;
            if (quote != '\'' && quote != '"') return false;
            const char* end = std::strchr(p + 1, quote);
            if (end == nullptr) return false;
            p = end + 1;
            skipSpace();
        }
        return true;
    }

    const char* p;
};

}  // namespace

bool xmlNestsDeeperThan(const std::string& text, std::size_t limit) { return Scan(text.c_str()).deeperThan(limit); }

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
