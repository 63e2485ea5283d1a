/*
 * Joins runs of big-endian code headers that were cut at addresses not a multiple of 4. Each
 * planner walks the headers once, in order, and holds back at most one unfinished header, whose
 * size is not yet a multiple of 4; misaligned code that follows grows it until it is. Sections
 * left unfinished keep their size, while segments are rounded up. The index lists of the section
 * plan then drive the renumbering of section indices.
 */
#include "core/CodeMerge.h"

#include <algorithm>
#include <optional>

#include "core/Format.h"

namespace dwc {

SectionMerge planSectionMerge(const std::vector<SectionHeader>& headers, bool bigEndian)
{
    SectionMerge merge;
    std::optional<SectionHeader> pending;
    int pendingIndex = -1;
    auto flush = [&] {
        merge.table.push_back(*pending);
        pending.reset();
    };
    auto flushUnfinished = [&] {
        merge.warnings.push_back(formatText("warning: Code section size (0x%X) not a multiple of 4\n", pending->size));
        flush();
    };
    for (size_t i = 0; i < headers.size(); ++i) {
        const SectionHeader& h = headers[i];
        if (!bigEndian || !h.isCode()) {
            if (pending) flushUnfinished();
            merge.table.push_back(h);
            continue;
        }
        if (pending) {
            if (pending->addr + pending->size != h.addr || h.addr % 4 == 0)
                merge.warnings.push_back(
                    formatText("warning: Code sections at 0x%X and 0x%X are not connected\n", pending->addr, h.addr));
            // For example, 6 bytes at 0x1000 followed by 10 at 0x1006 become one section of 16
            // bytes, which is a multiple of 4 and so is written at once. A gap between the two
            // only adds the warning above; the sizes are still summed.
            if (h.addr % 4 != 0) {
                pending->size += h.size;
                merge.removed.push_back(int(i));
                merge.mergedInto.push_back(pendingIndex);
                if (pending->size % 4 == 0) flush();
                continue;
            }
            // An aligned section starts a run of its own; the unfinished one
            // is written as it is.
            flush();
        }
        if (h.size % 4 != 0) {
            pending = h;
            pendingIndex = int(i);
        } else {
            merge.table.push_back(h);
        }
    }
    if (pending) flushUnfinished();
    return merge;
}

ProgramMerge planProgramMerge(const std::vector<ProgramHeader>& headers, bool bigEndian)
{
    ProgramMerge merge;
    std::optional<ProgramHeader> pending;
    // A segment that nothing continues ends on a word boundary. When all of
    // it is in the file, so is the padding of its last code section.
    auto flushRounded = [&] {
        const auto rounded = uint32_t((uint64_t(pending->memsz) + 3) & ~uint64_t(3));
        // The comparison must come before memsz is overwritten. Sizes of 0x16 and 0x16 both become
        // 0x18, but with a filesz of 0x10 only memsz is rounded.
        if (pending->filesz == pending->memsz) pending->filesz = rounded;
        pending->memsz = rounded;
        merge.table.push_back(*pending);
        pending.reset();
    };
    for (const ProgramHeader& h : headers) {
        if (!bigEndian || !h.isCode()) {
            if (pending) flushRounded();
            merge.table.push_back(h);
            continue;
        }
        if (pending) {
            if (pending->paddr + pending->memsz != h.paddr || h.paddr % 4 == 0)
                merge.warnings.push_back(
                    formatText("warning: Code segments at 0x%X and 0x%X are not connected\n", pending->paddr, h.paddr));
            if (h.paddr % 4 != 0) {
                pending->memsz += h.memsz;
                pending->filesz += h.filesz;
                ++merge.removed;
                if (pending->memsz % 4 == 0) {
                    merge.table.push_back(*pending);
                    pending.reset();
                }
                continue;
            }
            flushRounded();
        }
        if (h.memsz % 4 != 0)
            pending = h;
        else
            merge.table.push_back(h);
    }
    if (pending) flushRounded();
    return merge;
}

uint32_t renumberSectionIndex(uint32_t index, const SectionMerge& merge)
{
    const auto& removed = merge.removed;
    const auto at = std::lower_bound(removed.begin(), removed.end(), int64_t(index),
                                     [](int r, int64_t i) { return r < i; });
    // The header joined began its run and so was not removed itself, which ends the recursion
    // after one step. With 3 and 4 both merged into 2, index 4 becomes 2 and index 6 becomes 4.
    if (at != removed.end() && *at == int64_t(index))
        return renumberSectionIndex(uint32_t(merge.mergedInto[size_t(at - removed.begin())]), merge);
    return index - uint32_t(at - removed.begin());
}

}  // namespace dwc
