/*
 * Turns 16-bit trace entries into packet records with one grammar walk that serves three passes:
 * writing records, searching for a known base, and counting packets before the first known
 * address. PacketWalk::run opens a packet at each header entry and hands later entries to a
 * handler chosen by entry kind and packet type. The handlers gather nibbles and complete short
 * stamps and addresses from the caller's DecoderState. That state outlives the walk and each
 * completed base serves the next short value, so ranges must be fed in recording order and begin
 * at a header; entries before the first header are skipped.
 */
#include "firstgen/trace/TrcPacketDecode.h"

#include <cstring>


namespace fgtrc {

EntryKinds EntryKindsFor(uint32_t widthField)
{
    // The same slot value changes meaning with the width field: 0x4000 is the second IDNT3 kind
    // when the field is set and the first when it is zero.
    if (widthField != 0)
        return {};
    return {0x4000, 0x6000, 0x8000};
}

DecodeSetup DecodeSetupFor(const QMXORV_RM_DATA& rm, bool firmwareExtendedAccess)
{
    DecodeSetup s;
    s.traceInfo = rm.word[2] | ((rm.word[0] & 1u) << 16);
    s.widthField = rm.word[1] & 0xF000;
    s.extendedAccess = (s.traceInfo & kInfoExtAccess) != 0 && firmwareExtendedAccess;
    s.windowLow = rm.word[4];
    s.windowHigh = rm.word[5];
    return s;
}

uint32_t getBitCompressInfo(uint8_t code)
{
    switch (code) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 8;
    default:
        return 0;
    }
}

void setTimeStampComplement(DecoderState& st, uint8_t code, uint32_t* stamp)
{
    // A code above 3 drops only the previous stamp; the value passed in and getTimeStamp stay as
    // they are.
    if (code > 3) {
        st.preTimeStamp = -1;
        return;
    }
    if (code < 3) {
        // After a previous stamp of 0x12FE, code 0 with a new nibble 3 gives 0x12F3.
        const uint32_t low = code == 0 ? 0xFu : code == 1 ? 0xFFu : 0xFFFFu;
        *stamp &= low;
        // With no previous stamp the short value becomes the base as it stands, but getTimeStamp
        // stays unset, because only a full stamp (code 3) sets it.
        if (st.preTimeStamp < 0) {
            st.preTimeStamp = *stamp;
            return;
        }
        // Only the low bits are replaced: a smaller low part does not carry.
        *stamp = (uint32_t(st.preTimeStamp) & ~low) | *stamp;
    }
    if (code == 3)
        st.getTimeStamp = true;
    st.preTimeStamp = *stamp;
}

int setAddrInfoComplement(DecoderState& st, uint32_t nibbles, uint32_t* value, uint32_t kind, int update)
{
    const bool data = kind == kAddrData;
    const bool known = data ? st.getDtAddr : st.getBrAddr;
    const uint32_t base = data ? st.preDtAddr : st.preBrAddr;
    int result = 0;
    bool complete = false;
    // Eight nibbles need their own branch, since the mask would shift a 32-bit value by 32, which
    // is undefined. With base 0x12345678, two nibbles 0x9A give 0x1234569A.
    if (nibbles >= 1 && nibbles <= 7) {
        if (known) {
            const uint32_t low = (1u << (4 * nibbles)) - 1;
            *value = (base & ~low) | (*value & low);
            result = 1;
            complete = true;
        }
    } else if (nibbles == 8) {
        result = 1;
        complete = true;
        if (kind == kAddrSecond || update) {
            if (data)
                st.getDtAddr = true;
            else
                st.getBrAddr = true;
        }
    }
    // An address that could not be completed overwrites the base with 0xFFFFFFFF. A second address
    // never becomes a base.
    if (update && kind != kAddrSecond) {
        const uint32_t next = complete ? *value : 0xFFFFFFFF;
        if (data)
            st.preDtAddr = next;
        else
            st.preBrAddr = next;
    }
    return result;
}

void setDataAccessInfo(uint8_t type, uint32_t* direction, uint32_t* size)
{
    static constexpr uint32_t kSizes[3] = {1, 2, 4};
    // Type 13 gives (13 - 9) % 3 = 1, hence size 2, with direction 1 because it is not below 12.
    if (type >= 9 && type <= 14) {
        *direction = type >= 12 ? 1 : 0;
        *size = kSizes[(type - 9) % 3];
    } else {
        *direction = 1;
        *size = 4;
    }
}

void setTraceType(QMXORV_RD_DATA& rd, uint8_t type, uint32_t traceInfo)
{
    rd.type = type;
    if (type == 0 || type == 1) {
        rd.word[0] = type == 0 ? 8 : 0;
        rd.word[1] = 1;
    } else if (type == 4) {
        rd.word[0] = 1;
    } else if (type >= 6 && type <= 8) {
        rd.word[0] = (traceInfo & kInfoAltBranch) != 0 ? 7 : type - 4u;
    } else if (type >= 9 && type <= 14) {
        rd.word[0] = 6;
    }
}

namespace {

// Only Output writes the caller's records; Search and Count overwrite one scratch record and
// matter for what they leave in the decoder state. Only Count counts headers.
enum class Pass { Output, Search, Count };

bool isDataType(int t) { return t >= 9 && t <= 14; }

// One pass of the packet grammar over a slot range.
class PacketWalk {
public:
    PacketWalk(DecoderState& st, const DecodeSetup& setup, Pass pass, const uint16_t* slots, uint32_t end)
        : st_(st), setup_(setup), kinds_(EntryKindsFor(setup.widthField)), pass_(pass), slots_(slots), end_(end)
    {
    }

    // Output: decodes into records[0..limit]; search and count: into one
    // scratch record. Count mode stops at the first header that follows a
    // known address.
    OutputResult run(uint32_t from, uint32_t limit, QMXORV_RD_DATA* records)
    {
        OutputResult res;
        int64_t r = -1;
        // Steps over every slot rather than every entry: the odd slots are 0 and drop out below as
        // standby.
        for (uint32_t i = from; i < end_; ++i) {
            const uint16_t kind = slots_[i] & kKindMask;
            const auto nib = uint8_t(slots_[i] & kNibbleMask);
            if (kind == kIdnt1) {
                if (pass_ == Pass::Count) {
                    // Tested before counting, so the packet that made the address known has been
                    // counted and the one after it has not; analysisNonTrcData relies on this.
                    if (st_.getBrAddr || st_.getDtAddr) {
                        stoppedAtKnown_ = true;
                        return res;
                    }
                    ++packets_;
                } else if (!st_.getBrAddr && !st_.getDtAddr) {
                    // The r = -1 sends the next packet to record 0 again. Nothing in the walk
                    // clears the address flags, so this ends for good once either address is
                    // known.
                    r = -1;
                    st_.preTimeStamp = -1;
                }
                startPacket(nib);
                if (pass_ == Pass::Output) {
                    ++r;
                    // Checked before any write, because records[limit] is the last element the
                    // caller provides. With limit 0 the header that would open record 1 ends the
                    // pass.
                    if (r > int64_t(limit)) {
                        res.limitReached = true;
                        return res;
                    }
                    prev_ = r > 0 ? &records[r - 1] : nullptr;
                    rd_ = &records[r];
                    res.records = uint32_t(r + 1);
                } else {
                    rd_ = &scratch_;
                }
                header(i);
            } else if (t_ < 0 || kind == kStnby) {
                continue;  // nothing before the first header counts
            } else if (kind == kIdnt2) {
                idnt2(nib);
            } else if (kind == kinds_.idnt3_1) {
                idnt31(i, nib);
            } else if (kind == kinds_.idnt3_2) {
                idnt32(nib);
            } else if (kind == kinds_.data) {
                data(i, nib);
            }
        }
        return res;
    }

    uint32_t packets() const { return packets_; }
    bool stoppedAtKnown() const { return stoppedAtKnown_; }

private:
    bool info(uint32_t bits) const { return (setup_.traceInfo & bits) != 0; }
    bool packetEnd(uint32_t i) const
    {
        // Entries lie two slots apart, so i + 2 is the next entry. The end of the range also
        // closes a packet, so one that runs on into the next block is cut short unless the caller
        // appends that block's slots.
        if (i + 2 >= end_)
            return true;
        const uint16_t next = slots_[i + 2] & kKindMask;
        return next == kIdnt1 || next == kStnby;
    }
    // One of the three bits is enough to make this true.
    bool noDefaults() const { return info(kInfoNoAccessDefaults | kInfoDataAddr | kInfoTimeStamp); }
    // The record's words are packed: they are read and written by index,
    // never through a pointer.
    void putNibble(uint32_t word, uint32_t& n, uint8_t nib)
    {
        // Nibbles arrive lowest first: 8, 7, 6 build 0x678. The modulo keeps the shift below 32,
        // so a ninth nibble is OR-ed onto the first.
        rd_->word[word] |= uint32_t(nib) << ((4 * n) % 32);
        ++n;
    }
    void completeStamp(uint32_t word, uint8_t code)
    {
        uint32_t v = rd_->word[word];
        setTimeStampComplement(st_, code, &v);
        rd_->word[word] = v;
    }
    uint32_t completeAddr(uint32_t word, uint32_t nibbles, uint32_t kind, int update)
    {
        uint32_t v = rd_->word[word];
        const int r = setAddrInfoComplement(st_, nibbles, &v, kind, update);
        rd_->word[word] = v;
        return uint32_t(r);
    }
    void accessInfo()
    {
        uint32_t direction = 0, size = 0;
        setDataAccessInfo(uint8_t(t_), &direction, &size);
        rd_->word[1] = direction;
        rd_->word[2] = size;
    }

    void startPacket(uint8_t type)
    {
        t_ = type;
        c_ = -1;
        nTs_ = nAddr_ = nSecond_ = nBr_ = nVal_ = 0;
        acc_ = 0;
    }

    void header(uint32_t i)
    {
        // Must come before everything else here: putNibble ORs into the words, and record 0 or the
        // scratch record may still hold an earlier packet.
        std::memset(rd_, 0, sizeof *rd_);
        if (isDataType(t_) && packetEnd(i) && !noDefaults()) {
            if (setup_.extendedAccess) {
                accessInfo();
                rd_->word[7] = 1;
            } else if (t_ == 9) {
                rd_->word[1] = 0;
                rd_->word[2] = 1;
                rd_->word[7] = 1;
            }
            // A data packet that ends at its header still counts as giving a data address, so the
            // count stops at the next header. Only the flag changes; preDtAddr keeps its value.
            if (pass_ == Pass::Count && (setup_.extendedAccess || t_ == 9))
                st_.getDtAddr = true;
        }
        setTraceType(*rd_, uint8_t(t_), setup_.traceInfo);
        if (t_ == 8)
            copyPending_ = true;
    }

    void idnt2(uint8_t nib)
    {
        if (t_ == 4 && info(kInfoType4Idnt2))
            rd_->word[1] = nib;
        if (isDataType(t_) && info(kInfoDataIdnt2))
            rd_->word[3] = nib;
    }

    void idnt31(uint32_t i, uint8_t nib)
    {
        c_ = nib;
        // The search pass needs only the code, since the defaults below touch the record and no
        // base.
        if (pass_ == Pass::Search || !packetEnd(i) || noDefaults())
            return;
        if (setup_.extendedAccess) {
            accessInfo();
        } else {
            rd_->word[1] = 0;
            rd_->word[2] = 1;
        }
        rd_->word[7] = 1;
    }

    void idnt32(uint8_t nib)
    {
        if (t_ == 6 && !info(kInfoAltBranch) && info(kInfoTimeStamp))
            rd_->word[1] = (nib & 8) != 0 ? 3 : 2;
        c_ = nib;
    }

    void data(uint32_t i, uint8_t nib)
    {
        // This bit must be tested first because it gives types 6 to 8 another layout; hwdbg
        // receives 0, 1 or 2 for them. Data entries of types outside 6 to 14 are ignored.
        if (t_ >= 6 && t_ <= 8 && info(kInfoAltBranch))
            hwdbg(i, nib, uint32_t(t_ - 6));
        else if (t_ == 6)
            btr1(i, nib);
        else if (t_ == 7)
            btr2(i, nib);
        else if (t_ == 8)
            btr3(i, nib);
        else if (isDataType(t_))
            dtrw(i, nib);
    }

    void btr1(uint32_t i, uint8_t nib)
    {
        // Nibbles before an IDNT3 entry belong to word 1, those after it to the stamp.
        if (c_ == -1) {
            putNibble(1, nBr_, nib);
            return;
        }
        if (!info(kInfoTimeStamp))
            return;
        const auto code = uint8_t(c_ & 3);
        if (nTs_ < getBitCompressInfo(code)) {
            putNibble(2, nTs_, nib);
            if (packetEnd(i))
                completeStamp(2, code);
        }
    }

    void btr2(uint32_t i, uint8_t nib)
    {
        if (c_ != -1) {
            // The whole nibble is the code here, unlike in btr1. A value above 3 has no stamp
            // nibbles, so all data go to the address and the previous stamp is forgotten.
            const auto code = uint8_t(c_);
            if (nTs_ < getBitCompressInfo(code)) {
                putNibble(2, nTs_, nib);
                return;
            }
            // Reached again for each address nibble, which changes nothing, as a completed stamp
            // completes to itself. After stamp 0x1234, code 1 with nibbles 5 and A gives 0x12A5
            // each time.
            completeStamp(2, code);
        }
        if (!info(kInfoBranchAddr))
            return;
        acc_ |= uint32_t(nib) << ((4 * nAddr_++) % 32);
        if (!packetEnd(i))
            return;
        // The final 1 makes this address the new branch base; type 7 is the only packet type that
        // replaces it.
        rd_->word[3] = uint32_t(setAddrInfoComplement(st_, nAddr_, &acc_, kAddrBranch, 1));
        rd_->word[1] = acc_;
        // The type-8 record before takes the stamp of the first complete type-7 record after it.
        if (pass_ == Pass::Output && copyPending_ && rd_->word[3] == 1) {
            // Record 0 has no record before it, so the pending copy is then simply cleared.
            if (prev_ != nullptr)
                prev_->word[2] = rd_->word[2];
            copyPending_ = false;
        }
    }

    void btr3(uint32_t i, uint8_t nib)
    {
        if (!info(kInfoBranchAddr))
            return;
        putNibble(1, nAddr_, nib);
        // Completed from the branch base without replacing it, so the next short address still
        // builds on the last type-7 address.
        if (packetEnd(i))
            rd_->word[3] = completeAddr(1, nAddr_, kAddrBranch, 0);
    }

    void hwdbg(uint32_t i, uint8_t nib, uint32_t v)
    {
        if (c_ == -1 || !info(kInfoBranchAddr))
            return;
        // The code holds two lengths: 9 (binary 1001) means 4 nibbles for word 3, then 2 for word
        // 2.
        const uint32_t a = getBitCompressInfo(uint8_t((c_ >> 2) & 3)), s = getBitCompressInfo(uint8_t(c_ & 3));
        if (nAddr_ < a) {
            putNibble(3, nAddr_, nib);
            return;
        }
        if (nSecond_ >= s)
            return;
        putNibble(2, nSecond_, nib);
        // The range's end stands for the next packet's header.
        if (i + 2 >= end_ || (slots_[i + 2] & kKindMask) == kIdnt1) {
            if (a != 0) {
                // Both addresses complete from the same branch base, and neither replaces it.
                // Words 5 and 4 receive their completion flags.
                rd_->word[5] = completeAddr(3, a, kAddrBranch, 0);
                rd_->word[4] = completeAddr(2, s, kAddrSecond, 0);
            }
            rd_->word[1] = v;
        }
    }

    void dtrw(uint32_t i, uint8_t nib)
    {
        accessInfo();
        // After the code come stamp, address and value in that order, the first two only if
        // traced. With both traced, code 6 means 4 stamp nibbles (6 & 3 = 2), 2 address nibbles (6
        // >> 2 = 1), and the rest is value.
        if (c_ != -1) {
            if (info(kInfoTimeStamp) && !info(kInfoAltBranch)) {
                const auto code = uint8_t(c_ & 3);
                if (nTs_ < getBitCompressInfo(code)) {
                    putNibble(6, nTs_, nib);
                    if (packetEnd(i)) {
                        completeStamp(6, code);
                        rd_->word[7] = 1;
                    }
                    return;
                }
                completeStamp(6, code);
            }
            if (info(kInfoDataAddr)) {
                const uint32_t m = getBitCompressInfo(uint8_t((c_ >> 2) & 3));
                if (nAddr_ < m) {
                    putNibble(4, nAddr_, nib);
                    // Completed on its last nibble rather than at the packet's end, because value
                    // nibbles may follow and the window test below reads the full address from
                    // word 4.
                    if (nAddr_ == m)
                        rd_->word[7] = completeAddr(4, m, kAddrData, 1);
                    return;
                }
            } else {
                // Without traced data addresses there is nothing to complete, so base 0 is marked
                // known. That lets the output pass move on from record 0 and the count stop.
                st_.preDtAddr = 0;
                st_.getDtAddr = true;
                rd_->word[7] = 1;
            }
        }
        const uint32_t w4 = rd_->word[4];
        const bool inWindow = w4 >= setup_.windowLow && w4 <= setup_.windowHigh;
        // A nibble is dropped, and not counted, only when bit 10 is clear, the address lies in the
        // window (both ends included), and the access is extended or the type is 9.
        if (info(kInfoNoAccessDefaults) || !inWindow || !(setup_.extendedAccess || t_ == 9))
            putNibble(5, nVal_, nib);
        if (!packetEnd(i))
            return;
        // Three nibbles of a 2-byte value shift 0xFFFF by 16 - 12 = 4, so the mask is 0x0FFF.
        // Eight or more nibbles are left uncut.
        if (nVal_ <= 7)
            rd_->word[5] &= valueMask(rd_->word[2], nVal_);
        if (!info(kInfoDataAddr)) {
            rd_->word[7] = 1;
            st_.getDtAddr = true;
        }
    }

    // The cut of a value of n nibbles to its access size: the size's mask
    // shifted by the size's bits less the nibbles' bits, modulo 32, so a
    // value of more nibbles than the size holds is cut to 0.
    static uint32_t valueMask(uint32_t size, uint32_t n)
    {
        const uint32_t m = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        // The subtraction may wrap, which the modulo absorbs because 32 divides 2^32: size 1 with
        // 3 nibbles gives 8 - 12, taken as 28, and 0xFF >> 28 is 0.
        return m >> ((8 * size - 4 * n) % 32);
    }

    DecoderState& st_;
    const DecodeSetup& setup_;
    const EntryKinds kinds_;
    const Pass pass_;
    const uint16_t* slots_;
    const uint32_t end_;
    QMXORV_RD_DATA scratch_{};
    // Null until the first header; the t_ < 0 test in run keeps the handlers from using it
    // earlier.
    QMXORV_RD_DATA* rd_ = nullptr;
    QMXORV_RD_DATA* prev_ = nullptr;
    // Here -1 means no header yet and no IDNT3 entry in this packet; real values are 0 to 15.
    int t_ = -1, c_ = -1;
    uint32_t nTs_ = 0, nAddr_ = 0, nSecond_ = 0, nBr_ = 0, nVal_ = 0, acc_ = 0;
    bool copyPending_ = false;
    uint32_t packets_ = 0;
    bool stoppedAtKnown_ = false;
};

}  // namespace

OutputResult outputTrcData(DecoderState& st, const DecodeSetup& setup, const uint16_t* slots, uint32_t from,
                           uint32_t count, uint32_t limit, QMXORV_RD_DATA* records)
{
    return PacketWalk(st, setup, Pass::Output, slots, count).run(from, limit, records);
}

int searchFullAddr(DecoderState& st, const DecodeSetup& setup, uint16_t kind, const uint16_t* slots, uint32_t from,
                   uint32_t to)
{
    // The pass updates all bases whatever the kind, which only selects the flag reported. Flags
    // set on entry are not cleared, so a caller asking whether this range supplies a base must
    // clear its flag first.
    PacketWalk(st, setup, Pass::Search, slots, to).run(from, 0, nullptr);
    switch (kind) {
    case kSearchBranch:
        return st.getBrAddr ? 1 : 0;
    case kSearchData:
        return st.getDtAddr ? 1 : 0;
    case kSearchTimeStamp:
        return st.getTimeStamp ? 1 : 0;
    default:
        return 0;
    }
}

uint32_t analysisNonTrcData(DecoderState& st, const DecodeSetup& setup, const uint16_t* slots, uint32_t count)
{
    PacketWalk walk(st, setup, Pass::Count, slots, count);
    walk.run(0, 0, nullptr);
    const uint32_t p = walk.packets();
    // The packet that gave the address was counted too and is taken off: an address in the third
    // packet leaves 3 counted and returns 2. The flags are tested as well because the range may
    // end before another header. An address known on entry gives 0.
    if (walk.stoppedAtKnown() || st.getBrAddr || st.getDtAddr)
        return p == 0 ? 0 : p - 1;
    return p;
}

}  // namespace fgtrc
