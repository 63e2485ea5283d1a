#include "firstgen/trace/TrcReadOut.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace fgtrc {

namespace {

constexpr uint32_t kErrArgument = 0x01000000;

// The bases of the dummy branch packet that starts trace data.
constexpr uint32_t kDummyBranch = 0, kDummyData = 0x84000;

bool Covers(const CycleRange& r, uint32_t cycle) { return !r.empty() && r.first <= cycle && cycle <= r.last; }

// The three bases, in search order, with the trace information bit that
// says whether a kind is traced.
constexpr std::array<uint16_t, 3> kKinds{kSearchBranch, kSearchData, kSearchTimeStamp};
uint32_t InfoBit(uint16_t kind)
{
    return kind == kSearchBranch ? kInfoBranchAddr : kind == kSearchData ? kInfoSearchDataAddr : kInfoTimeStamp;
}

bool Known(const DecoderState& st, uint16_t kind)
{
    return kind == kSearchBranch ? st.getBrAddr : kind == kSearchData ? st.getDtAddr : st.getTimeStamp;
}
bool& KnownFlag(DecoderState& st, uint16_t kind)
{
    return kind == kSearchBranch ? st.getBrAddr : kind == kSearchData ? st.getDtAddr : st.getTimeStamp;
}
void Forget(DecoderState& st, uint16_t kind) { KnownFlag(st, kind) = false; }
void SetKnown(DecoderState& st, uint16_t kind) { KnownFlag(st, kind) = true; }
void TakeDummy(DecoderState& st, uint16_t kind)
{
    if (kind == kSearchBranch) {
        st.preBrAddr = kDummyBranch;
        st.getBrAddr = true;
    } else if (kind == kSearchData) {
        st.preDtAddr = kDummyData;
        st.getDtAddr = true;
    } else {
        st.preTimeStamp = 0;
        st.getTimeStamp = true;
    }
}
// One kind's base as the start-block search left it.
struct Base {
    uint32_t address = 0;
    int64_t stamp = -1;
    bool known = false;
};
Base Remember(const DecoderState& st, uint16_t kind)
{
    if (kind == kSearchBranch) {
        return {st.preBrAddr, -1, st.getBrAddr};
    }
    if (kind == kSearchData) {
        return {st.preDtAddr, -1, st.getDtAddr};
    }
    return {0, st.preTimeStamp, st.getTimeStamp};
}
void Restore(DecoderState& st, uint16_t kind, const Base& b)
{
    if (kind == kSearchBranch) {
        st.preBrAddr = b.address;
        st.getBrAddr = b.known;
    } else if (kind == kSearchData) {
        st.preDtAddr = b.address;
        st.getDtAddr = b.known;
    } else {
        st.preTimeStamp = b.stamp;
        st.getTimeStamp = b.known;
    }
}

// The packets of a slot array: the IDNT1 positions, closed by the end.
struct Packets {
    const uint16_t* slots;
    std::vector<uint32_t> at;  // at[m] starts packet m; at.back() ends the last
    uint32_t count() const { return uint32_t(at.size() - 1); }
};
Packets ListPackets(const uint16_t* slots, uint32_t n)
{
    Packets p{slots, {}};
    for (uint32_t i = 0; i < n; ++i) {
        if ((slots[i] & kKindMask) == kIdnt1) {
            p.at.push_back(i);
        }
    }
    p.at.push_back(n);
    return p;
}

class Search {
public:
    Search(ReadOut& ro, const Packets& data, uint32_t startBlock, uint32_t offset)
        : ro_(ro), data_(data), sb_(startBlock), offset_(std::min(offset, data.count() == 0 ? 0 : data.count() - 1))
    {
    }

    // Decodes packet m of `p` with the search pass; 1 when `kind` is known after.
    int Decode(const Packets& p, uint32_t m, uint16_t kind)
    {
        return m < p.count() ? searchFullAddr(ro_.st, ro_.setup, kind, p.slots, p.at[m], p.at[m + 1]) : Known(ro_.st, kind);
    }
    // Packets from to to in order, as one pass.
    void RollForward(const Packets& p, uint32_t from, uint32_t to, uint16_t kind)
    {
        const uint32_t end = std::min(to + 1, p.count());
        if (from < end) {
            searchFullAddr(ro_.st, ro_.setup, kind, p.slots, p.at[from], p.at[end]);
        }
    }

    bool Traced(uint16_t kind) const { return (ro_.setup.traceInfo & InfoBit(kind)) != 0; }

    // The start block's own search for one kind; true when found.
    bool InReadData(uint16_t kind)
    {
        Forget(ro_.st, kind);
        const bool dummy = ro_.ix.dummyTrcPkt;
        const uint32_t dummyAt = kind == kSearchBranch ? 0 : 1;
        for (uint32_t k = offset_ + 1; k-- > 0;) {
            if (dummy && sb_ == 0 && k == dummyAt) {
                TakeDummy(ro_.st, kind);
                RollForward(data_, k + 1, offset_, kind);
                return true;
            }
            if (kind != kSearchTimeStamp && dummy && sb_ == ro_.geo.blockEnd + 1 && k == 0 && ro_.ix.trcCmdCnt == 0) {
                TakeDummy(ro_.st, kind);
                if (kind == kSearchBranch) {
                    Decode(data_, 0, kind);
                }
                RollForward(data_, 1, offset_, kind);
                return true;
            }
            if (Decode(data_, k, kind) == 1) {
                RollForward(data_, k + 1, offset_, kind);
                return true;
            }
        }
        return false;
    }

    // Blocks a and b read as one slot array, with the headers of a counted.
    uint32_t ReadPair(uint32_t a, uint32_t b, std::vector<uint16_t>* slots, Packets* packets, uint32_t* inA)
    {
        const uint32_t k = ro_.geo.blockSlots;
        slots->assign(size_t(2) * k, 0);
        for (auto [block, at] : {std::pair{a, 0u}, std::pair{b, k}}) {
            if (block <= ro_.geo.blockEnd) {
                if (uint32_t r = ro_.port.GetTrcFpgaMemBlock(block, block, slots->data() + at)) {
                    return r;
                }
            }
        }
        *packets = ListPackets(slots->data(), uint32_t(slots->size()));
        *inA = uint32_t(std::count_if(packets->at.begin(), packets->at.end() - 1, [k](uint32_t p) { return p < k; }));
        return 0;
    }

    // Searches block a (its last packet ending in b) for the bases still
    // unknown; *complete when every traced one is known.
    uint32_t InBlock(uint32_t a, uint32_t b, bool* complete)
    {
        std::vector<uint16_t> slots;
        Packets p;
        uint32_t h = 0;
        *complete = false;
        if (uint32_t r = ReadPair(a, b, &slots, &p, &h)) {
            return r;
        }
        // A base known on entry is not searched again and counts as found.
        std::array<bool, 3> knownOnEntry{};
        for (size_t i = 0; i < kKinds.size(); ++i) {
            knownOnEntry[i] = Known(ro_.st, kKinds[i]);
        }
        bool all = true;
        for (size_t i = 0; i < kKinds.size(); ++i) {
            const uint16_t kind = kKinds[i];
            if (!Traced(kind) || knownOnEntry[i]) {
                continue;
            }
            if (kind != kSearchBranch) {
                Forget(ro_.st, kind);
            }
            bool found = false;
            for (uint32_t k = h; k-- > 0 && !found;) {
                if (ro_.ix.dummyTrcPkt && a == 0 && k == 0) {
                    TakeDummy(ro_.st, kind);
                    RollForward(p, 1, h - 1, kind);
                    found = true;
                } else if (Decode(p, k, kind) == 1) {
                    RollForward(p, k + 1, h - 1, kind);
                    found = true;
                }
            }
            all = all && found;
        }
        *complete = all;
        return 0;
    }

    // Every packet starting in block a and the first one in b, once for
    // each kind not yet found, in search order; the blocks are read once.
    uint32_t Through(uint32_t a, uint32_t b, const std::array<bool, 3>& found)
    {
        std::vector<uint16_t> slots;
        Packets p;
        uint32_t h = 0;
        if (uint32_t r = ReadPair(a, b, &slots, &p, &h)) {
            return r;
        }
        for (size_t i = 0; i < kKinds.size() && h > 0; ++i) {
            if (!found[i]) {
                RollForward(p, 0, h, kKinds[i]);
            }
        }
        return 0;
    }

    uint32_t offset() const { return offset_; }

private:
    ReadOut& ro_;
    const Packets& data_;
    uint32_t sb_;
    uint32_t offset_;
};

uint32_t Next(uint32_t block, uint32_t blockEnd) { return block >= blockEnd ? 0 : block + 1; }

uint32_t analysisTrcData(ReadOut& ro, QMXORV_RD_DATA* records, const uint16_t* slots, uint32_t n, uint32_t sb,
                         uint32_t offset, uint32_t count, uint32_t* written)
{
    const Packets data = ListPackets(slots, n);
    const uint32_t info = ro.setup.traceInfo;
    const uint32_t all = kInfoBranchAddr | kInfoSearchDataAddr | kInfoTimeStamp;
    const bool searchNeeded = !(ro.ix.index[sb].first == 0 && offset == 0 && (info & all) == all);
    if (searchNeeded && data.count() > 0) {
        Search search(ro, data, sb, offset);
        std::array<bool, 3> found{}, traced{};
        std::array<Base, 3> remembered{};
        for (size_t i = 0; i < kKinds.size(); ++i) {
            traced[i] = search.Traced(kKinds[i]);
            if (!traced[i]) {
                // An untraced kind counts as found and known.
                SetKnown(ro.st, kKinds[i]);
            }
            found[i] = !traced[i] || search.InReadData(kKinds[i]);
            // With neither address known, every header after the full stamp
            // forgot it again: the walk's forward pass, which runs through
            // that stamp with the addresses known, gives the base instead.
            if (kKinds[i] == kSearchTimeStamp && traced[i] && !ro.st.getBrAddr && !ro.st.getDtAddr) {
                found[i] = false;
            }
            remembered[i] = Remember(ro.st, kKinds[i]);
        }
        if (!(found[0] && found[1] && found[2])) {
            const uint32_t blockEnd = ro.geo.blockEnd;
            // Nothing older than the oldest block exists: block 0 of a memory
            // that never wrapped, else the block after the last one written.
            // A step back from it would reach the newest data, recorded after
            // the range, whose values are no base for it.
            const uint32_t oldest = ro.ix.memOvr ? Next(ro.ix.tmwaEnd, blockEnd) : 0;
            uint32_t c = sb, d = sb + 1, steps = 0;
            bool complete = false;
            // Back block by block until every base is known or the oldest
            // block was searched, which from the buffer is blockEnd + 1 steps.
            while (!complete && c != oldest && steps <= blockEnd) {
                if (c == 0) {
                    c = blockEnd;
                    d = 0;
                } else if (d == 0) {
                    c = c - 1;
                    d = blockEnd;
                } else if (c == blockEnd + 1) {
                    c = ro.ix.tmwaEnd;
                    d = c + 1;
                } else {
                    --c;
                    --d;
                }
                ++steps;
                if (uint32_t r = search.InBlock(c, d, &complete)) {
                    return r;
                }
            }
            // Forward again through the blocks searched after the first,
            // then through the read data up to the first packet put out, so
            // that the bases are those right before it.
            for (; steps > 1; --steps) {
                c = Next(c, blockEnd);
                d = Next(c, blockEnd);
                const CycleRange& e = ro.ix.index[c];
                if (e.first != e.last) {
                    if (uint32_t r = search.Through(c, d, found)) {
                        return r;
                    }
                }
            }
            for (size_t i = 0; i < kKinds.size(); ++i) {
                if (!found[i]) {
                    search.RollForward(data, 0, search.offset(), kKinds[i]);
                }
            }
        }
        // The bases the start-block search found go back, for the walk's
        // passes may have moved them. An untraced kind was never searched:
        // what was remembered for it is only what the other searches left,
        // while the passes since may have decoded its true value from the
        // packets, so it keeps that.
        for (size_t i = 0; i < kKinds.size(); ++i) {
            if (traced[i] && found[i]) {
                Restore(ro.st, kKinds[i], remembered[i]);
            }
        }
    }
    const uint32_t from = offset < data.count() ? data.at[offset] : n;
    const OutputResult out = outputTrcData(ro.st, ro.setup, slots, from, n, count, records);
    *written = std::min(out.records, count + 1);
    // The records the data never reached keep nothing of what the caller's
    // buffer held.
    std::memset(records + *written, 0, (size_t(count) + 1 - *written) * sizeof(QMXORV_RD_DATA));
    return 0;
}

uint32_t getTrcData(ReadOut& ro, QMXORV_RD_DATA* records, uint32_t sb, uint32_t eb, uint32_t offset, uint32_t count,
                    uint32_t* written)
{
    ro.st = DecoderState{};
    uint32_t x = 0;
    if (uint32_t r = ro.port.GetTrcFpgaTmwba(&x)) {
        return r;
    }
    const uint32_t k = ro.geo.blockSlots, blockEnd = ro.geo.blockEnd;
    const uint32_t bf = GetRdBufSizeTraceBuffer(ro.setup.widthField, x);
    const bool onlyBuffer = sb > blockEnd, wrapped = !onlyBuffer && eb < sb;
    // Past the last memory block only the buffer follows, and it is read anyway.
    eb = std::min(eb, blockEnd);
    const uint32_t blocks = onlyBuffer ? 1 : wrapped ? (blockEnd - sb + 1) + (eb + 1) : eb - sb + 1;
    std::vector<uint16_t> slots(size_t(k) * blocks + bf + 1, 0);
    if (wrapped) {
        if (uint32_t r = ro.port.GetTrcFpgaMemBlock(sb, blockEnd, slots.data())) {
            return r;
        }
        if (uint32_t r = ro.port.GetTrcFpgaMemBlock(0, eb, slots.data() + size_t(k) * (blockEnd - sb + 1))) {
            return r;
        }
    } else if (!onlyBuffer) {
        if (uint32_t r = ro.port.GetTrcFpgaMemBlock(sb, eb, slots.data())) {
            return r;
        }
    }
    if (uint32_t r = ro.port.GetTrcFpgaBuffData(x, slots.data() + size_t(k) * blocks)) {
        return r;
    }
    return analysisTrcData(ro, records, slots.data(), uint32_t(slots.size()), sb, offset, count, written);
}

}  // namespace

uint32_t getTrcIndex(CycleIndex& ix, uint32_t blockEnd, uint32_t cycle, uint32_t from, uint32_t to, uint32_t* block)
{
    const uint32_t last = std::min<uint32_t>(blockEnd + 1, uint32_t(ix.index.size() - 1));
    for (uint32_t b = from; b <= std::min(to, last); ++b) {
        if (Covers(ix.index[b], cycle)) {
            *block = b;
            return 0;
        }
    }
    for (uint32_t b = 0; ix.endBlock != kNone && b <= std::min(ix.endBlock, last); ++b) {
        if (Covers(ix.index[b], cycle)) {
            *block = b;
            return 0;
        }
    }
    const CycleRange& buffer = ix.index[last];
    if (ix.endBlock != kNone && ix.endBlock <= blockEnd && Covers(buffer, cycle)) {
        ix.index[ix.endBlock].last = buffer.last;
        *block = ix.endBlock;
        return 0;
    }
    return kErrArgument;
}

uint32_t getORVCls3RD(ReadOut& ro, uint32_t start, uint32_t end, QMXORV_RD_DATA* records, uint32_t* written)
{
    *written = 0;
    if (end < start) {
        return kErrArgument;
    }
    const uint32_t count = end - start;
    CycleIndex& ix = ro.ix;
    const uint32_t blockEnd = ro.geo.blockEnd, s = ix.startBlock, e = ix.endBlock;
    if (s == kNone || e == kNone) {
        return kErrArgument;
    }
    uint32_t sb = 0, eb = 0;
    if (uint32_t r = getTrcIndex(ix, blockEnd, start, s, s <= e ? e : blockEnd, &sb)) {
        return r;
    }
    if (uint32_t r = getTrcIndex(ix, blockEnd, end, sb, sb >= s ? blockEnd : e, &eb)) {
        return r;
    }
    // A range ending on a block's last cycle reads the next block too, so
    // that its last packet is whole.
    if (end == ix.index[eb].last && eb != e && end != ro.lastCycle) {
        eb = Next(eb, blockEnd);
    }
    const CycleRange& first = ix.index[sb];
    const uint32_t offset = start - first.first + (first.first == 0 ? uint32_t(ix.nonCycleCnt) : 0);
    return getTrcData(ro, records, sb, eb, offset, count, written);
}

}  // namespace fgtrc
