#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

// The Durra's on-chip trace unit and trace FPGA as a test source: packets
// built from what happened on the target (branches, data accesses, time
// stamps), written as 16-bit entries into 2 KB trace memory blocks and the
// FPGA buffer, with the records a host must decode from them.
//
// Entries: the top four bits are the kind, the low four the nibble; values
// go out low nibble first. A packet is a header (kind 1, nibble = type),
// then an optional IDNT2 (kind 2), an optional compression entry and DATA
// entries. Memory: each block is 512 big-endian 32-bit units, the earlier
// entry of a unit in its low half. The buffer: the units not yet written,
// as big-endian 16-bit entries in order.
namespace emusim {

struct TraceKinds {
    uint16_t idnt3_1, idnt3_2, data;
    static TraceKinds ForWidth(uint32_t widthField)
    {
        return widthField != 0 ? TraceKinds{0x3000, 0x4000, 0x5000} : TraceKinds{0x4000, 0x6000, 0x8000};
    }
};

// One packet as the trace unit sends it.
struct TracePacket {
    uint8_t type = 0;
    int idnt2 = -1;          // IDNT2 nibble, -1: none
    int compression = -1;    // IDNT3_1 nibble, -1: none
    uint32_t stamp = 0, stampNibbles = 0;
    uint32_t addr = 0, addrNibbles = 0;
    uint32_t bits = 0, bitNibbles = 0;    // type 6 branch bits
    uint32_t value = 0, valueNibbles = 0;  // data value
};

inline void PutNibbles(std::vector<uint16_t>& out, uint16_t kind, uint32_t value, uint32_t nibbles)
{
    for (uint32_t k = 0; k < nibbles; ++k)
        out.push_back(uint16_t(kind | ((value >> (4 * k)) & 0xF)));
}

inline void EncodePacket(const TracePacket& p, const TraceKinds& kinds, std::vector<uint16_t>& out)
{
    out.push_back(uint16_t(0x1000 | p.type));
    if (p.idnt2 >= 0)
        out.push_back(uint16_t(0x2000 | p.idnt2));
    if (p.compression >= 0)
        out.push_back(uint16_t(kinds.idnt3_1 | p.compression));
    PutNibbles(out, kinds.data, p.stamp, p.stampNibbles);
    PutNibbles(out, kinds.data, p.addr, p.addrNibbles);
    PutNibbles(out, kinds.data, p.bits, p.bitNibbles);
    PutNibbles(out, kinds.data, p.value, p.valueNibbles);
}

// A decoded record as the host expects it: w0-w7 and the type byte.
struct TraceRecord {
    uint32_t w[8] = {};
    uint8_t type = 0;
    bool operator==(const TraceRecord&) const = default;
};

// Compression code (0-3) of a stamp or data address given the previous
// one: the fewest of 1, 2, 4, 8 nibbles whose dropped upper bits equal the
// previous value's, since the receiver takes those from it unchanged.
inline uint32_t CompressionCode(std::optional<uint32_t> prev, uint32_t value)
{
    if (!prev)
        return 3;
    for (uint32_t code = 0; code < 3; ++code) {
        const uint32_t bits = 4u << code;
        if ((value >> bits) == (*prev >> bits))
            return code;
    }
    return 3;
}
inline uint32_t AddrNibbles(std::optional<uint32_t> base, uint32_t addr)
{
    if (!base)
        return 8;
    for (uint32_t n = 1; n < 8; ++n)
        if ((addr >> (4 * n)) == (*base >> (4 * n)))
            return n;
    return 8;
}

// Which packets the trace unit gives a time stamp: type-7 and data packets,
// type-7 packets only (the data packets then hold no stamp nibbles), or none.
enum class TraceStamps { kAll, kBranchOnly, kNone };

// Generates a run of packets (trace information bits 17, 19, 20, 21 and 22:
// branch and data addresses, IDNT2 nibbles and time stamps traced) and the
// memory image the FPGA leaves.
class FirstGenTraceEncoder {
public:
    static constexpr uint32_t kTraceInfo = (1u << 17) | (1u << 19) | (1u << 20) | (1u << 21) | (1u << 22);
    static constexpr uint32_t kBranchAddrBit = 1u << 17;
    static constexpr uint32_t kUnitsPerBlock = 512, kEntriesPerBlock = 1024;

    explicit FirstGenTraceEncoder(uint32_t widthField = 0x2000, uint32_t seed = 1,
                                  TraceStamps stamps = TraceStamps::kAll)
        : kinds_(TraceKinds::ForWidth(widthField)), rng_(seed), stamps_(stamps)
    {
    }

    // Packets with no address first (they all land in record 0), then `count`
    // packets of every kind; a branch and a data packet with full values
    // every `syncEvery` packets (0: never).
    void Generate(uint32_t count, uint32_t syncEvery = 12)
    {
        for (int k = 0; k < 3; ++k)
            Add(Simple(uint8_t(k % 2)));
        for (uint32_t i = 0; i < count; ++i) {
            if (syncEvery != 0 && i % syncEvery == 0) {
                Add(Branch(true));
                Add(Data(true));
                continue;
            }
            switch (Pick(8)) {
            case 0:
                Add(Simple(uint8_t(Pick(2))));
                break;
            case 1: {
                TracePacket p;
                p.type = 4;
                p.idnt2 = int(Pick(16));
                Add(p);
                break;
            }
            case 2: {
                TracePacket p;
                p.type = 6;
                p.bitNibbles = 1 + Pick(2);
                p.bits = Pick(1u << (4 * p.bitNibbles));
                Add(p);
                break;
            }
            case 3:
                // A type-8 address is followed by the type-7 packet whose stamp it takes.
                Add(Return());
                Add(Branch(false));
                break;
            case 4:
            case 5:
                Add(Branch(false));
                break;
            default:
                Add(Data(false));
            }
            if (Pick(4) == 0)
                Idle(Pick(3) + 1);
        }
    }

    // The dummy packet the emulator has the trace unit send first after a
    // run's trace set-up: a branch packet to address 0, then the marker, a
    // type-0xC access at 0x84000, both at time stamp 0. Each carries one
    // nibble of its stamp and address only, so what follows completes from
    // these values, and the records begin at the first branch or data packet
    // after it.
    static constexpr uint32_t kDummyBranch = 0, kDummyData = 0x84000, kDummyPackets = 2;
    void StartWithDummy()
    {
        // Compression code 0: one nibble of the stamp (0) and of the address.
        const auto dummy = [](uint8_t type, uint32_t addr) {
            TracePacket p;
            p.type = type;
            p.compression = 0;
            p.stampNibbles = 1;
            p.addr = addr;
            p.addrNibbles = 1;
            return p;
        };
        Add(dummy(7, kDummyBranch));
        TracePacket marker = dummy(0xC, kDummyData);
        marker.valueNibbles = 2;
        Add(marker);
        dummy_ = true;
        branchNow_ = kDummyBranch;
        dataNow_ = kDummyData;
        stampNow_ = 0;
        sentStamp_ = 0;
    }

    // A packet or idle entries of the test's own.
    void Add(const TracePacket& p)
    {
        headers_.push_back(uint32_t(entries_.size()));
        packets_.push_back(p);
        EncodePacket(p, kinds_, entries_);
    }
    void Idle(uint32_t n) { entries_.insert(entries_.end(), n, 0); }

    const std::vector<uint16_t>& entries() const { return entries_; }
    const std::vector<TracePacket>& packets() const { return packets_; }
    // Entry index of every packet header.
    const std::vector<uint32_t>& headers() const { return headers_; }

    // The records a host decodes from the packets whose headers are at or
    // after entry `firstEntry`: from the first packet that gives a full
    // address on (after a dummy packet, from the first branch or data
    // packet on), completed from the values seen since then. Branch
    // addresses are decoded only under bit 17 of `traceInfo`, every stamp
    // the packets hold is.
    // *startPacket: the packet of the first record (packets().size() when none).
    std::vector<TraceRecord> Expected(uint32_t firstEntry = 0, size_t* startPacket = nullptr,
                                      uint32_t traceInfo = kTraceInfo) const
    {
        const bool branchAddresses = (traceInfo & kBranchAddrBit) != 0;
        if (startPacket)
            *startPacket = packets_.size();
        std::vector<TraceRecord> out;
        std::optional<uint32_t> brBase, dtBase, stamp;
        if (dummy_) {
            brBase = kDummyBranch;
            dtBase = kDummyData;
            stamp = 0;
        }
        bool started = false, pending = false;
        for (size_t i = dummy_ ? kDummyPackets : 0; i < packets_.size(); ++i) {
            if (headers_[i] < firstEntry)
                continue;
            const TracePacket& p = packets_[i];
            const bool fullBranch = branchAddresses && p.type == 7 && p.addrNibbles == 8;
            const bool fullData = p.type >= 9 && p.type <= 14 && p.addrNibbles == 8;
            const bool addressed = p.type >= 7 && p.type <= 14;
            if (!started && !(dummy_ ? addressed : fullBranch || fullData)) {
                pending = pending || p.type == 8;
                continue;
            }
            if (!started && startPacket)
                *startPacket = i;
            started = true;
            TraceRecord r;
            r.type = p.type;
            const auto complete = [](std::optional<uint32_t> base, const TracePacket& q, uint32_t* v) {
                if (q.addrNibbles == 8 || base) {
                    *v = q.addr;
                    return 1u;
                }
                *v = q.addr & ((1u << (4 * q.addrNibbles)) - 1);
                return 0u;
            };
            // A compressed stamp takes the upper bits of the one before it:
            // the true ones once a full stamp was seen.
            const auto completeStamp = [&](const TracePacket& q) {
                if (q.stampNibbles == 0)
                    return 0u;
                const uint32_t low = q.stampNibbles == 8 ? 0xFFFFFFFFu : (1u << (4 * q.stampNibbles)) - 1;
                const uint32_t s = (stamp.value_or(0) & ~low) | (q.stamp & low);
                stamp = s;
                return s;
            };
            switch (p.type) {
            case 0:
                r.w[0] = 8;
                r.w[1] = 1;
                break;
            case 1:
                r.w[1] = 1;
                break;
            case 4:
                r.w[0] = 1;
                r.w[1] = uint32_t(p.idnt2);
                break;
            case 6:
                r.w[0] = 2;
                r.w[1] = p.bits;
                break;
            case 7:
                r.w[0] = 3;
                r.w[2] = completeStamp(p);
                if (!branchAddresses)
                    break;
                r.w[3] = complete(brBase, p, &r.w[1]);
                brBase = r.w[3] ? std::optional<uint32_t>(r.w[1]) : brBase;
                // The first complete type-7 record after a type-8 packet gives its stamp to the record before it.
                if (pending && r.w[3] == 1) {
                    if (!out.empty())
                        out.back().w[2] = r.w[2];
                    pending = false;
                }
                break;
            case 8:
                r.w[0] = 4;
                if (branchAddresses) {
                    r.w[3] = complete(brBase, p, &r.w[1]);
                    pending = true;
                }
                break;
            default: {
                static constexpr uint32_t kSize[3] = {1, 2, 4};
                r.w[0] = 6;
                r.w[1] = p.type >= 12 ? 1 : 0;
                r.w[2] = kSize[(p.type - 9) % 3];
                r.w[3] = uint32_t(p.idnt2);
                r.w[6] = completeStamp(p);
                r.w[7] = complete(dtBase, p, &r.w[4]);
                if (r.w[7])
                    dtBase = r.w[4];
                r.w[5] = p.value & (r.w[2] == 4 ? 0xFFFFFFFFu : (1u << (8 * r.w[2])) - 1);
            }
            }
            out.push_back(r);
        }
        return out;
    }

    // What the FPGA holds once the entries went through it into a memory of
    // `blocks` blocks: full units in memory (wrapping), the rest in the buffer.
    struct Image {
        std::vector<uint8_t> memory;    // blocks x 2048 bytes
        std::vector<uint16_t> buffer;   // entries not yet written
        std::vector<uint32_t> blockCycles;  // headers beginning in each block
        uint32_t w = 0, x = 0;          // memory and buffer write addresses
        bool full = false;
        uint32_t firstEntry = 0;        // first entry that memory still holds
        uint32_t memoryEntries = 0;     // entries written to memory (the rest is in the buffer)
    };
    Image Store(uint32_t blocks) const
    {
        std::vector<uint16_t> e = entries_;
        if (e.size() % 2 != 0)
            e.push_back(0);
        Image img;
        img.memory.assign(size_t(blocks) * 2048, 0);
        img.blockCycles.assign(blocks, 0);
        const size_t units = e.size() / 2, written = units / kUnitsPerBlock;
        for (size_t u = 0; u < written * kUnitsPerBlock; ++u) {
            const size_t block = (u / kUnitsPerBlock) % blocks, off = block * 2048 + (u % kUnitsPerBlock) * 4;
            const uint16_t early = e[2 * u], late = e[2 * u + 1];
            img.memory[off] = uint8_t(late >> 8);
            img.memory[off + 1] = uint8_t(late);
            img.memory[off + 2] = uint8_t(early >> 8);
            img.memory[off + 3] = uint8_t(early);
        }
        img.buffer.assign(e.begin() + long(written * kEntriesPerBlock), e.end());
        img.x = uint32_t(units - written * kUnitsPerBlock);
        img.w = uint32_t(written % blocks);
        img.full = written >= blocks;
        img.memoryEntries = uint32_t(written * kEntriesPerBlock);
        img.firstEntry = written > blocks ? uint32_t((written - blocks) * kEntriesPerBlock) : 0;
        for (uint32_t h : headers_)
            if (h >= img.firstEntry && h < written * kEntriesPerBlock)
                ++img.blockCycles[(h / kEntriesPerBlock) % blocks];
        return img;
    }

private:
    uint32_t Pick(uint32_t n) { return uint32_t(rng_() % n); }

    static TracePacket Simple(uint8_t type)
    {
        TracePacket p;
        p.type = type;
        return p;
    }

    uint32_t NextStamp()
    {
        stampNow_ += Pick(8) == 0 ? 0x10000 + Pick(0x100000) : 1 + Pick(0x300);
        return stampNow_;
    }

    // Fills the packet's stamp and returns its code.
    uint32_t StampOf(TracePacket& p, bool full)
    {
        p.stamp = NextStamp();
        const uint32_t code = full ? 3 : CompressionCode(sentStamp_, p.stamp);
        p.stampNibbles = 1u << code;
        sentStamp_ = p.stamp;
        return code;
    }

    TracePacket Branch(bool full)
    {
        TracePacket p;
        p.type = 7;
        p.addr = full ? uint32_t(rng_()) & ~1u : (branchNow_ + (Pick(0x2000) & ~1u)) ^ (Pick(16) == 0 ? 0x1000000 : 0);
        p.addrNibbles = full ? 8 : AddrNibbles(branchNow_, p.addr);
        // A full address may start the decoded records: it takes a full stamp.
        if (stamps_ != TraceStamps::kNone)
            p.compression = int(StampOf(p, full || p.addrNibbles == 8));
        branchNow_ = p.addr;
        return p;
    }

    TracePacket Return()
    {
        TracePacket p;
        p.type = 8;
        p.addr = branchNow_ - (Pick(0x400) & ~1u);
        p.addrNibbles = AddrNibbles(branchNow_, p.addr);
        return p;
    }

    TracePacket Data(bool full)
    {
        TracePacket p;
        p.type = uint8_t(9 + Pick(6));
        p.idnt2 = int(Pick(16));
        p.addr = full ? uint32_t(rng_() % 0xF0000000u) : dataNow_ + Pick(0x800);
        if (p.addr >= 0xF0000000u)
            p.addr = 0x0100;
        const uint32_t addrCode = full ? 3 : CompressionCode(dataNow_, p.addr);
        p.addrNibbles = 1u << addrCode;
        // Without a stamp the compression entry gives the address's code only.
        const uint32_t stampCode = stamps_ == TraceStamps::kAll ? StampOf(p, full || addrCode == 3) : 0;
        p.compression = int((addrCode << 2) | stampCode);
        static constexpr uint32_t kSize[3] = {1, 2, 4};
        const uint32_t size = kSize[(p.type - 9) % 3];
        p.value = uint32_t(rng_());
        p.valueNibbles = 2 * size;
        dataNow_ = p.addr;
        return p;
    }

    TraceKinds kinds_;
    std::mt19937 rng_;
    TraceStamps stamps_;
    std::vector<uint16_t> entries_;
    std::vector<TracePacket> packets_;
    std::vector<uint32_t> headers_;
    uint32_t stampNow_ = 0x100, branchNow_ = 0x4000;
    std::optional<uint32_t> sentStamp_;
    uint32_t dataNow_ = 0x2000;
    bool dummy_ = false;
};

}  // namespace emusim
