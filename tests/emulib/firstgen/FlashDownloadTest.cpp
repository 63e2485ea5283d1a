#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <string>

#include "emulib/firstgen/FlashFixture.h"
#include "emulib/harness/SfrImage.h"

namespace {

constexpr uint16_t kWriteStart = 0x2859, kFlashWrite = 0x285A, kWriteEnd = 0x285B, kMemWrite = 0x2852;

uint32_t Be32(const std::vector<uint8_t>& p, size_t at)
{
    return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}

std::string Scratch(const std::string& name)
{
    return testing::TempDir() + "/fgflash_" + std::to_string(getpid()) + "_" + name;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FlashDownload : public FirstGenFlashSession {
protected:
    // A Qub with a class-0 MCU of this code flash, and an image that fills it.
    std::vector<uint8_t> StartQub(const emusim::FlashMat& flash)
    {
        Start({3, 0, 0, flash});
        older.InstallQubWriteStart(sim);
        std::vector<uint8_t> image(mat.Bytes());
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = uint8_t(i * 7 + i / 256);
        }
        return image;
    }
};

// A Noxa with a class-0 MCU: the close programs the flash at once, and the
// mats then hold what srec_cat makes of the image.
TEST_F(FlashDownload, NoxaDownloadProgramsTheMatsAtTheClose)
{
    Start({});
    const std::string hex = Scratch("image.hex"), expected = Scratch("image.bin"), mats = Scratch("mats.bin");
    ASSERT_EQ(std::system(("srec_cat -generate 0xFFF00000 0xFFF08000 -random -o " + hex + " -intel").c_str()), 0);
    ASSERT_EQ(std::system(("srec_cat " + hex + " -intel -offset -0xFFF00000 -o " + expected + " -binary").c_str()),
              0);
    const std::vector<uint8_t> image = ReadFile(expected);
    ASSERT_EQ(image.size(), size_t(mat.Bytes()));

    QMX_DWNP_CHKSUM_DATA sums{};
    ASSERT_EQ(Download(image, &sums), 0u);
    EXPECT_EQ(sim.Sent(kWriteStart).size(), 1u);
    EXPECT_FALSE(sim.Sent(kFlashWrite).empty());
    EXPECT_EQ(sim.Sent(kWriteEnd).size(), 1u);
    emusim::WriteMatImage(sim, mat, mats);
    EXPECT_EQ(std::system(("cmp " + expected + " " + mats).c_str()), 0);

    // Nothing is left for the next run to program.
    sim.log.clear();
    ASSERT_EQ(host.GO(0, kRam), 0u);
    ASSERT_EQ(host.STOP(), 0u);
    EXPECT_TRUE(sim.Sent(kWriteStart).empty());
    for (const std::string& f : {hex, expected, mats}) {
        std::remove(f.c_str());
    }
}

// The Qub takes the erase list in pieces of at most 407 entries, each
// carrying the list's total count.
TEST_F(FlashDownload, QubEraseListGoesOutInPiecesOfAtMost407)
{
    struct Case {
        uint32_t blocks;
        std::vector<uint32_t> pieces;
    };
    for (const Case& c : {Case{1000, {407, 407, 186}}, Case{407, {407}}, Case{408, {407, 1}}}) {
        SCOPED_TRACE(c.blocks);
        sim.log.clear();
        const std::vector<uint8_t> image = StartQub({kFlash, 0x100, c.blocks});
        ASSERT_EQ(Download(image), 0u);
        const auto starts = sim.Sent(kWriteStart);
        ASSERT_EQ(starts.size(), c.pieces.size());
        uint32_t next = kFlash;
        for (size_t k = 0; k < starts.size(); ++k) {
            const std::vector<uint8_t>& p = starts[k]->params;
            EXPECT_EQ(p[0] << 8 | p[1], 1) << "the list flag";
            EXPECT_EQ(Be32(p, 2), c.blocks) << "every piece carries the total";
            ASSERT_EQ(p.size(), 6 + 5 * size_t(c.pieces[k]) + 2);
            EXPECT_EQ(Be32(p, 6), next) << "a piece goes on where the last stopped";
            next += 0x100 * c.pieces[k];
        }
        EXPECT_EQ(emusim::MatImage(sim, mat), image);
        for (const emusim::Logged* w : sim.Sent(kFlashWrite)) {
            const std::vector<uint8_t>& p = w->params;
            EXPECT_EQ(p[0], 0) << "target 0";
            const uint32_t unit = p[6] == 0 ? 1 : p[6] == 1 ? 2 : 4;
            EXPECT_LE((Be32(p, 6) & 0xFFFFFF) * unit, 512u) << "at most 512 bytes a write";
        }
    }
}

// The emulator option of the debug settings takes 0 or 1; with 1 the close
// hands back the checksum record of what the flash now holds.
TEST_F(FlashDownload, EmulatorOptionOneFillsTheChecksumRecord)
{
    Start({});
    mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
    mcu::SetLe32(dbg.data(), mcu::dbg::kEmuOption, 2);
    EXPECT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0x01000000u);
    mcu::SetLe32(dbg.data(), mcu::dbg::kEmuOption, 1);
    ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);

    std::vector<uint8_t> image(mat.Bytes());
    for (size_t k = 0; k < image.size(); ++k) {
        image[k] = uint8_t(k * 7 + 3);
    }
    QMX_DWNP_CHKSUM_DATA sums{};
    ASSERT_EQ(Download(image, &sums), 0u);
    EXPECT_EQ(emusim::MatImage(sim, mat), image);
    ASSERT_GE(sums.count, 1u);
    bool user = false;
    for (uint8_t i = 0; i < sums.count; ++i) {
        if (sums.code[i] == 3) {
            user = true;
            EXPECT_EQ(sums.result[i], 1u) << "read-back agrees";
        }
    }
    EXPECT_TRUE(user) << "the user mat has an entry";
}

// With emulator option 1 the open reads the whole mat into the cache; with
// option 0 it reads nothing and blocks load as writes reach them.
TEST_F(FlashDownload, EmulatorOptionOneLoadsTheWholeMatAtTheOpen)
{
    constexpr uint16_t kMemRead = 0x2850;
    for (const uint32_t option : {0u, 1u}) {
        SCOPED_TRACE(option);
        Start({});
        mcu::DbgRecord dbg = mcu::DefaultDbgRecord();
        mcu::SetLe32(dbg.data(), mcu::dbg::kEmuOption, option);
        ASSERT_EQ(host.SetDBG(mcu::kDbgSize, dbg.data()), 0u);
        std::vector<uint8_t> old(mat.Bytes());
        for (size_t k = 0; k < old.size(); ++k) {
            old[k] = uint8_t(k * 5 + 9);
            sim.target[mat.start + uint32_t(k)] = old[k];
        }
        sim.log.clear();
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        std::vector<bool> read(mat.blocks, false);
        for (const emusim::Logged* l : sim.Sent(kMemRead)) {
            const uint32_t address = Be32(l->params, 8), bytes = (Be32(l->params, 4) & 0xFFFFFF) * 4;
            for (uint64_t a = address; a < uint64_t(address) + bytes; a += 4) {
                if (a >= mat.start && a <= mat.End()) {
                    read[(a - mat.start) / mat.blockSize] = true;
                }
            }
        }
        EXPECT_EQ(std::count(read.begin(), read.end(), true), option == 1 ? int(mat.blocks) : 0);

        // A write of the first block keeps what the others held.
        const std::vector<uint8_t> first(mat.blockSize, 0x5A);
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.WRITE(mat.start, mat.start + mat.blockSize - 1, 0, 2, first.data(), &verify), 0u);
        ASSERT_EQ(host.DWNP_CLOSE(nullptr), 0u);
        std::vector<uint8_t> expected = old;
        std::copy(first.begin(), first.end(), expected.begin());
        EXPECT_EQ(emusim::MatImage(sim, mat), expected);
    }
}

// A Qub programs a 4 KiB block in writes of 512 bytes.
TEST_F(FlashDownload, QubFlashWritesGoInPiecesOf512Bytes)
{
    const std::vector<uint8_t> image = StartQub({kFlash, 0x1000, 8});
    ASSERT_EQ(Download(image), 0u);
    const auto writes = sim.Sent(kFlashWrite);
    ASSERT_EQ(writes.size(), size_t(mat.Bytes() / 512));
    for (size_t k = 0; k < writes.size(); ++k) {
        EXPECT_EQ(Be32(writes[k]->params, 10), mat.start + 512 * k);
    }
    EXPECT_EQ(emusim::MatImage(sim, mat), image);
}

// The restore of the flash control registers: one multi-area write, each
// register with its key, in the order of its group.
TEST_F(FlashDownload, FlashRegisterRestoreWritesKeysAndValuesInGroupOrder)
{
    struct Expect {
        uint32_t address;
        uint8_t size;
        uint32_t value;
    };
    struct Case {
        const char* name;
        uint8_t mcuClass;
        uint32_t features32;
        uint32_t saved08;  // the register that reads 0x08 (FPMCR where there is one)
        uint32_t savedBytes;
        std::vector<Expect> first, last;
        size_t entries;
        // An ORVC4 (MCU class 3) download that leaves the configuration
        // area out is closed with the missing-configuration warning.
        uint32_t closed = 0;
        bool bigIo = false;
    };
    constexpr uint32_t kFlashVariant3 = 3u << 21;
    const Case cases[] = {
        {"ORVA1", 3, 0, 0x7FFF80, 1,
         {{0x7FFFB2, 1, 0xAA01}, {0x7FC0C0, 0, 0xA5}, {0x7FFF80, 0, 0x12}, {0x7FFF80, 0, 0xED}, {0x7FFF80, 0, 0x12},
          {0x7FFF8C, 1, 0x0000}},
         {{0x7FC0C0, 0, 0xA5}, {0x7FFF80, 0, 0x08}, {0x7FFF80, 0, 0xF7}, {0x7FFF80, 0, 0x08}, {0x7FC090, 0, 0x00},
          {0x7FFFB2, 1, 0xAA00}},
         22},
        {"ORVB2 with the P/E entry register of flash kind 5", 3, kFlashVariant3, 0x7FC100, 1,
         {{0x7FFFB0, 1, 0xAA01}, {0x7FC180, 0, 0xA5}, {0x7FC100, 0, 0x12}, {0x7FC100, 0, 0xED}, {0x7FC100, 0, 0x12},
          {0x7FC144, 1, 0x0000}},
         {{0x7FC180, 0, 0xA5}, {0x7FC100, 0, 0x08}, {0x7FC100, 0, 0xF7}, {0x7FC100, 0, 0x08}, {0x7FC090, 0, 0x00},
          {0x7FFFB0, 1, 0xAA00}},
         24},
        {"ORVA1 with its registers in a big-endian area", 3, 0, 0x7FFF80, 1,
         {{0x7FFFB2, 1, 0xAA01}, {0x7FC0C0, 0, 0xA5}, {0x7FFF80, 0, 0x12}, {0x7FFF80, 0, 0xED}, {0x7FFF80, 0, 0x12},
          {0x7FFF8C, 1, 0x0000}},
         {{0x7FC0C0, 0, 0xA5}, {0x7FFF80, 0, 0x08}, {0x7FFF80, 0, 0xF7}, {0x7FFF80, 0, 0x08}, {0x7FC090, 0, 0x00},
          {0x7FFFB2, 1, 0xAA00}},
         22, 0, true},
        {"ORVC4", 4, 0, 0x7FE054, 2,
         {{0x7FE030, 2, 0}, {0x7FE054, 1, 0xC408}, {0x7FE0E4, 1, 0x1E00}, {0x7FE084, 1, 0xAA00},
          {0x7FE020, 1, 0x3B00}, {0x7FE088, 1, 0x5500}, {0x8C296, 0, 0}, {0x7FE08C, 1, 0x2D00}},
         {},
         8,
         0x01030124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.log.clear();
        sim.target.clear();
        Target t{1, c.mcuClass, c.features32};
        t.bigIo = c.bigIo;
        Start(t);
        sfr::Put(sim, c.saved08, c.savedBytes, 0x08);
        ASSERT_EQ(Download(std::vector<uint8_t>(0x1000, 0x3C)), c.closed);
        const emusim::Logged* restore = nullptr;
        for (const emusim::Logged* l : sim.Sent(kMemWrite)) {
            if (size_t(l->params[5] << 8 | l->params[6]) == c.entries) {
                restore = l;
            }
        }
        ASSERT_NE(restore, nullptr);
        const std::vector<uint8_t>& p = restore->params;
        EXPECT_EQ(p[2], 0) << "without verify";
        std::vector<Expect> written;
        for (size_t at = 7; at < p.size();) {
            const uint8_t size = p[at];
            const uint32_t unit = size == 0 ? 1 : size == 1 ? 2 : 4;
            ASSERT_EQ(Be32(p, at) & 0xFFFFFF, 1u);
            // Each register's value as the register helpers send it.
            const Expect e{Be32(p, at + 4), size, sfr::Pattern(p, at + 8, unit)};
            written.push_back(e);
            at += 8 + unit;
        }
        ASSERT_EQ(written.size(), c.entries);
        // The last value written is what the register holds, in its area's order.
        const Expect& tail = written.back();
        EXPECT_EQ(sfr::Get(sim, tail.address, tail.size == 0 ? 1 : tail.size == 1 ? 2 : 4), tail.value);
        for (size_t k = 0; k < c.first.size(); ++k) {
            const Expect& w = written[k];
            const Expect& x = c.first[k];
            EXPECT_EQ(w.address, x.address) << k;
            EXPECT_EQ(w.size, x.size) << k;
            EXPECT_EQ(w.value, x.value) << k;
        }
        for (size_t k = 0; k < c.last.size(); ++k) {
            const Expect& w = written[c.entries - c.last.size() + k];
            const Expect& x = c.last[k];
            EXPECT_EQ(w.address, x.address) << k;
            EXPECT_EQ(w.size, x.size) << k;
            EXPECT_EQ(w.value, x.value) << k;
        }
    }
}

}  // namespace

namespace {

constexpr uint16_t kIdCodeCmd = 0x280B;
constexpr uint8_t kGivenIdCode[16] = {0x45, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                      0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

// A class-1 MCU whose code flash ends at the top of the address space,
// with the ID code at 0xFFFFFFA0, connected with kGivenIdCode.
class IdCodeDownload : public FlashDownload {
protected:
    void Start()
    {
        Target target{1, 1, 0, {0xFFFF8000, 0x1000, 8}};
        target.userBootEnd = kRam + 0x3FFFF;
        FlashDownload::Start(target);
        // The emulator answers every ID code with result 1, accepted.
        sim.commands[kIdCodeCmd] = {[](const std::vector<uint8_t>&) -> size_t { return 16; },
                                    [](const std::vector<uint8_t>&) { return emusim::Reply{{1}}; }};
        ASSERT_EQ(host.IDCODE(kGivenIdCode), 0u);
    }
    // An image of the mat that writes an ID code.
    std::vector<uint8_t> ImageWithIdCode() const
    {
        std::vector<uint8_t> image(mat.Bytes(), 0x33);
        for (uint32_t i = 0; i < 16; ++i) {
            image[0xFFFFFFA0 - mat.start + i] = uint8_t(0xA0 + i);
        }
        return image;
    }
    // The ID code the next reset in user-boot mode sends.
    std::vector<uint8_t> IdCodeOfTheNextReset()
    {
        sfr::Put(sim, 0x80002, 2, 0x0020);  // the mode status register reports user-boot mode
        uint8_t ubCode[16] = {};
        uint8_t change[12] = {};
        EXPECT_EQ(host.SetPMOD(4, 0, 0, ubCode, change), 0u);
        sim.log.clear();
        EXPECT_EQ(host.REST(), 0u);
        const auto sent = sim.Sent(kIdCodeCmd);
        return sent.empty() ? std::vector<uint8_t>{} : sent.back()->params;
    }
};

// A download that writes the ID code leaves the library with the ID code
// the flash now holds, and the next reset in user-boot mode sends that one.
TEST_F(IdCodeDownload, DownloadedIdCodeIsUsedByTheNextConnection)
{
    Start();
    ASSERT_EQ(Download(ImageWithIdCode()), 0u);
    std::vector<uint8_t> programmed(16);
    const std::vector<uint8_t> mats = emusim::MatImage(sim, mat);
    std::copy_n(mats.begin() + (0xFFFFFFA0 - mat.start), 16, programmed.begin());
    const std::vector<uint8_t> sent = IdCodeOfTheNextReset();
    EXPECT_EQ(sent, programmed);
    EXPECT_NE(sent, std::vector<uint8_t>(kGivenIdCode, kGivenIdCode + 16));
}

// The memory exports that change memory outside a download's writes (a
// fill, a code write) forget that the download changed the ID code: the
// close then leaves the library with the ID code it had.
TEST_F(IdCodeDownload, FillOrCodeWriteForgetsTheDownloadedIdCodeChange)
{
    for (const bool codeWrite : {false, true}) {
        SCOPED_TRACE(codeWrite);
        Start();
        const std::vector<uint8_t> image = ImageWithIdCode();
        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        QMX_VERIFYERR_DATA verify{};
        ASSERT_EQ(host.WRITE(mat.start, mat.start + uint32_t(image.size()) - 1, 0, 2, image.data(), &verify), 0u);
        const uint8_t code[4] = {0x02, 0x02, 0x02, 0x02};
        ASSERT_EQ(codeWrite ? host.CWRITE(kRam + 0x800, kRam + 0x803, 0, code, &verify)
                            : host.FILL(kRam + 0x800, kRam + 0x803, 0, 0, 1, code, &verify),
                  0u);
        QMX_DWNP_CHKSUM_DATA sums{};
        ASSERT_EQ(host.DWNP_CLOSE(&sums), 0u);
        EXPECT_EQ(IdCodeOfTheNextReset(), std::vector<uint8_t>(kGivenIdCode, kGivenIdCode + 16));
    }
}

}  // namespace
