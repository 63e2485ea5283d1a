#pragma once
// The names of the external labels whose symbols the final output of a DSP
// split keeps. A name is what its label held when the label was looked at.
// Names in ".debug_str" are kept as offsets into the table, each offset once,
// and are copied only when bytes they lie in are about to be rewritten; so
// many labels that name one long name, or suffixes of it, cost no more than
// the name. A symbol's name is hashed only when a name kept is as long, and
// is found by its hash; the hashes of the suffixes of one name are taken in
// one pass over it.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/KeyedHash.h"
#include "sections/StringTableSection.h"

namespace dwc {

class KeepNames {
public:
    // strings is ".debug_str"; without one, names given by offset are none.
    explicit KeepNames(const StringTableSection* strings);

    // A name the label holds itself: copied.
    void add(std::string_view name);
    // The name at offset in ".debug_str", as the table holds it now.
    void addAt(uint32_t offset);
    // The image's bytes [at, at + count) are about to be rewritten in place:
    // the names that lie in them, or end at them, are copied as they are.
    void rewriting(const uint8_t* at, size_t count);

    // The names as they are kept, to look symbols' names up in; valid while
    // the list is not changed and no byte of ".debug_str" is rewritten.
    class Lookup {
    public:
        // Whether name equals one of the names kept; a name of a length
        // that no name kept has is neither hashed nor compared.
        bool contains(std::string_view name) const;

    private:
        friend class KeepNames;
        struct Entry {
            uint64_t hash;
            std::string_view name;
        };
        Lookup() = default;
        // Takes the names [start, end) of bytes, for starts from the
        // highest down, all ending at end, in one pass from end.
        void enterRun(const char* bytes, size_t end, std::span<const size_t> starts);
        // Files the names taken, each content once, by hash.
        void index();

        keyed::Key key_ = keyed::runKey();
        std::vector<Entry> entries_;
        std::vector<uint32_t> slots_;  // open addressing by hash: an entry's index + 1, or 0
        std::vector<bool> lengths_;    // whether a name of each length is kept
    };
    Lookup lookup() const;

private:
    // A copied name: arena_ [start, end). Names copied together from one run
    // of the table are adjacent, from the highest start down, and share
    // their end.
    struct Copied {
        size_t start;
        size_t end;
    };

    const StringTableSection* strings_;
    std::set<uint32_t> offsets_;  // names that are the table's bytes now
    std::string arena_;
    std::vector<Copied> copied_;
};

}  // namespace dwc
