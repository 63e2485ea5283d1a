#include <algorithm>
#include <string>

#include "emulib/firstgen/FlashFixture.h"

namespace {

constexpr uint16_t kMemRead = 0x2850, kMemFill = 0x2851, kMemWrite = 0x2852;

uint32_t Be(const std::vector<uint8_t>& p, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        v = v << 8 | p[at + i];
    }
    return v;
}

// Bytes of the little-endian RAM as the host sees them in word or long
// units: each whole unit from the start reversed, its value most significant
// byte first; bytes after the last whole unit as they lie.
std::vector<uint8_t> AsValues(std::vector<uint8_t> bytes, QMXENM_MACCESS_SIZE size)
{
    const size_t unit = size == 0 ? 1 : size == 1 ? 2 : 4;
    for (size_t at = 0; at + unit <= bytes.size(); at += unit) {
        std::reverse(bytes.begin() + long(at), bytes.begin() + long(at + unit));
    }
    return bytes;
}

struct Piece {
    uint32_t start;
    uint32_t bytes;
};

// The one-area pieces of the read or write commands sent, in order. Both
// carry mode and endian bytes; the write has three more before the count.
std::vector<Piece> Pieces(const emusim::EmuSim& sim, uint16_t word)
{
    const size_t head = word == kMemRead ? 2 : 5;
    std::vector<Piece> pieces;
    for (const emusim::Logged* l : sim.Sent(word)) {
        const std::vector<uint8_t>& p = l->params;
        EXPECT_EQ(Be(p, head, 2), 1u) << "one area a command";
        const uint32_t unit = p[head + 2] == 0 ? 1 : p[head + 2] == 1 ? 2 : 4;
        pieces.push_back({Be(p, head + 6, 4), Be(p, head + 3, 3) * unit});
    }
    return pieces;
}

// The pieces that touch start .. end are at most `limit` bytes each and
// follow one another from start to end; others (register reads of the
// memory wait) are no part of the range.
void ExpectCover(const std::vector<Piece>& pieces, uint32_t start, uint32_t end, uint32_t limit)
{
    uint64_t next = start;
    for (const Piece& p : pieces) {
        if (uint64_t(p.start) + p.bytes <= start || p.start > end) {
            continue;
        }
        EXPECT_EQ(p.start, next);
        EXPECT_GE(p.bytes, 1u);
        EXPECT_LE(p.bytes, limit);
        next = uint64_t(p.start) + p.bytes;
    }
    EXPECT_EQ(next, uint64_t(end) + 1);
}

// The older emulators take short memory commands: the library cuts reads,
// fill read-backs and the writes around a download into pieces.
class ShortCommands : public FirstGenFlashSession {
protected:
    void Seed(uint32_t at, size_t n)
    {
        for (size_t i = 0; i < n; ++i) {
            sim.target[at + uint32_t(i)] = uint8_t(i * 13 + i / 251);
        }
    }
    std::vector<uint8_t> Memory(uint32_t at, size_t n)
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < n; ++i) {
            bytes.push_back(sim.target[at + uint32_t(i)]);
        }
        return bytes;
    }
};

struct Range {
    uint32_t offset;
    uint32_t bytes;
    QMXENM_MACCESS_SIZE size;
};

const Range kRanges[] = {
    {0, 512, 2}, {0, 513, 0}, {4, 4096, 2}, {2, 1030, 1}, {0x101, 3000, 0}, {0, 8192, 2}, {0, 4, 2},
};

TEST_F(ShortCommands, ReadsGoInPiecesOfAtMost512Bytes)
{
    for (uint8_t emulator : {uint8_t(1), uint8_t(3)}) {
        Start({emulator});
        for (const Range& c : kRanges) {
            SCOPED_TRACE("emulator " + std::to_string(emulator) + ", " + std::to_string(c.bytes) + " bytes at +" +
                         std::to_string(c.offset));
            const uint32_t s = kRam + c.offset, e = s + c.bytes - 1;
            Seed(s, c.bytes);
            sim.log.clear();
            std::vector<uint8_t> buffer(c.bytes);
            ASSERT_EQ(host.DUMP(s, e, c.size, buffer.data()), 0u);
            EXPECT_EQ(buffer, AsValues(Memory(s, c.bytes), c.size));
            ExpectCover(Pieces(sim, kMemRead), s, e, 512);
        }
    }
}

// A Qub's fill verify reads the filled range back in pieces.
TEST_F(ShortCommands, QubFillVerifyReadsBackInPieces)
{
    Start({3});
    const uint8_t pattern[4] = {0x12, 0x34, 0x56, 0x78};
    for (const Range& c : kRanges) {
        if (c.bytes % 4 != 0 || c.offset % 4 != 0) {
            continue;
        }
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        const uint32_t s = kRam + c.offset, e = s + c.bytes - 1;
        sim.log.clear();
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.FILL(s, e, 1, 2, 4, pattern, &verify), 0u);
        EXPECT_EQ(verify.result, 0u);
        EXPECT_EQ(sim.Sent(kMemFill).size(), 1u);
        ExpectCover(Pieces(sim, kMemRead), s, e, 512);
        const std::vector<uint8_t> filled = Memory(s, c.bytes);
        for (size_t k = 0; k < filled.size(); ++k) {
            ASSERT_EQ(filled[k], pattern[3 - k % 4]) << "the long 0x12345678, little-endian: " << k;
        }
    }
}

// RAM written while a download is open goes out at the close; a Qub takes
// it in writes of at most 512 bytes.
TEST_F(ShortCommands, QubRamDownloadWritesInPieces)
{
    Start({3});
    for (const Range& c : kRanges) {
        if (c.size != 2 || c.bytes < 8) {
            continue;
        }
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes");
        const uint32_t s = kRam + 0x1000 + c.offset, e = s + c.bytes - 1;
        std::vector<uint8_t> image(c.bytes);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = uint8_t(0xA5 ^ i ^ (i >> 8));
        }
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        sim.log.clear();
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.WRITE(s, e, 0, 2, image.data(), &verify), 0u);
        QMX_DWNP_CHKSUM_DATA sums{};
        ASSERT_EQ(host.DWNP_CLOSE(&sums), 0u);
        ExpectCover(Pieces(sim, kMemWrite), s, e, 512);
        EXPECT_EQ(AsValues(Memory(s, c.bytes), 2), image);
    }
}

// A Qub's flash download saves and restores the work RAM and writes the
// flash program with reads and writes of at most 512 bytes.
TEST_F(ShortCommands, QubFlashWriteMovesTheWorkRamInPieces)
{
    constexpr uint32_t kWorkRam = 0x1400;
    Target t{3};
    t.workRam = kWorkRam;
    Start(t);
    older.InstallQubWriteStart(sim);
    Seed(kRam, kWorkRam);
    const std::vector<uint8_t> before = Memory(kRam, kWorkRam);
    std::vector<uint8_t> image(mat.Bytes(), 0x5A);
    ASSERT_EQ(Download(image), 0u);
    for (uint16_t word : {kMemRead, kMemWrite}) {
        for (const Piece& p : Pieces(sim, word)) {
            EXPECT_LE(p.bytes, 512u) << std::hex << word << " at " << p.start;
        }
    }
    ExpectCover(Pieces(sim, kMemRead), kRam, kRam + kWorkRam - 1, 512);
    EXPECT_EQ(Memory(kRam, kWorkRam), before) << "the work RAM is put back";
    EXPECT_EQ(emusim::MatImage(sim, mat), image);
}

}  // namespace
