/*
 * Runs downloads through the host library into simulated external flash chips and checks what ends
 * up in the chip, in the target's work RAM and in the command log. A test builds a chip from a
 * spec, attaches it to the simulated write program, describes it in records and passes these to
 * SetEXTF before the download. Data goes in through DWNP_OPEN, WRITE and DWNP_CLOSE. A sector can
 * stay pending after its WRITE, so errors and programmed bytes may show only once the close
 * returns.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "emulib/exports/downloads/DownloadFixture.h"
#include "sim/emu/EmuRunSim.h"
#include "sim/emu/ExtFlashChip.h"
#include "sim/emu/ExtFlashProgram.h"

namespace {

using emusim::ChipSpec;
using emusim::ExtFlashChip;

// Eight sectors of 0x1000 bytes make 0x8000, so a chip at 0x01000000 ends at 0x01007FFF, the end
// address the mismatch test expects as text.
constexpr uint32_t kSector = 0x1000;
constexpr uint32_t kSectors = 8;

ChipSpec Cui16()
{
    ChipSpec s;
    s.commands = ChipSpec::Commands::Cui;
    s.configuration = 3;
    s.base = 0x01000000;
    s.sectorSizes.assign(kSectors, kSector);
    s.maker = 0x0089;
    s.device = 0x8818;
    return s;
}

// Keeps the base and sector table of Cui16, so both chips cover the same addresses.
ChipSpec Jedec8()
{
    ChipSpec s = Cui16();
    s.commands = ChipSpec::Commands::Jedec;
    s.configuration = 5;
    s.maker = 0x01;
    s.device = 0x4F;
    return s;
}

class ExtFlashTest : public DownloadFixture {
protected:
    void SetUp() override
    {
        DownloadFixture::SetUp();
        program.Install(sim);
    }

    // The definition of the chip as flash 0, work RAM at the start of RAM.
    st_extf_info& Define(const ExtFlashChip& chip, uint8_t commandSet)
    {
        // Fills entry 0 of records and returns a reference to it, so that a test can adjust fields
        // before it hands the table to SetEXTF. Fields not assigned here, such as sectorMode,
        // chipErase, lockHandling and script2, keep what they held.
        st_extf_info& e = records[0];
        e.sectorCount = uint16_t(chip.Sectors());
        for (size_t s = 0; s < chip.Sectors(); ++s) {
            e.sectorStart[s] = chip.SectorStart(s);
            e.sectorSize[s] = chip.SectorSize(s);
        }
        e.areaStart = chip.spec.base;
        e.areaEnd = chip.End() - 1;
        e.workRamStart = kRam;
        e.workRamSize = 0x1000;
        e.makerCode = chip.spec.maker;
        e.deviceCode = chip.spec.device;
        e.sectorEraseTimeout = 100;
        e.busConfig = chip.spec.configuration;
        e.commandSet = commandSet;
        const uint16_t jedec[6] = {0x555, 0x2AA, 0x555, 0x2AA, 0, 0};
        std::memcpy(e.jedecAddress, jedec, sizeof jedec);
        // Steps of 7 make the bytes of a 4-byte unit differ (0x00, 0x07, 0x0E, 0x15), so a unit
        // stored in the wrong byte order is noticed.
        for (size_t i = 0; i < sizeof e.program; ++i) {
            e.program[i] = uint8_t(i * 7);
        }
        return e;
    }

    // Only the address is kept, so the chip must live as long as the program may use it.
    void Attach(ExtFlashChip& chip) { program.chips.push_back(&chip); }

    // The srec_cat image from first to last + 1 as a binary from first.
    std::vector<uint8_t> Image(uint32_t first, uint32_t end)
    {
        char command[512];
        // srec_cat leaves out the end of the range, and the offset moves the data down to 0 so
        // that the binary has no gap before it. xe.bin stays in the scratch folder as the
        // reference for ExpectChipEquals.
        std::snprintf(command, sizeof command,
                      "srec_cat -generate 0x%08X 0x%08X -random -o '%s' -intel && "
                      "srec_cat '%s' -intel -offset -0x%08X -o '%s' -binary",
                      first, end, Path("x.hex").c_str(), Path("x.hex").c_str(), first, Path("xe.bin").c_str());
        Run(command);
        return ReadFile(Path("xe.bin"));
    }

    // Writes data at address in pieces of `piece` bytes inside one download.
    uint32_t Download(uint32_t address, const std::vector<uint8_t>& data, size_t piece,
                      QMX_DWNP_CHKSUM_DATA* sums = nullptr)
    {
        // The result is the code of the first call that fails, be it open, write or close, so a
        // test sees one value wherever the error is reported.
        if (uint32_t r = host.DWNP_OPEN()) {
            return r;
        }
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last piece is cut to what is left, and WRITE takes the address of its last byte.
            // With pieces of 0x700 the third covers 0xE00 to 0x14FF and so crosses from sector 0
            // into sector 1.
            const size_t n = std::min(piece, data.size() - at);
            QMX_VERIFYERR_DATA v{};
            if (uint32_t r = host.WRITE(uint32_t(address + at), uint32_t(address + at + n - 1), 0, 0,
                                        data.data() + at, &v)) {
                // The download is closed even after a failed write, so that it does not stay open;
                // the write's code is returned and the close's dropped.
                QMX_DWNP_CHKSUM_DATA ignored{};
                host.DWNP_CLOSE(&ignored);
                return r;
            }
        }
        QMX_DWNP_CHKSUM_DATA local{};
        return host.DWNP_CLOSE(sums != nullptr ? sums : &local);
    }

    // The chip's contents from its base, compared with a file by cmp.
    void ExpectChipEquals(const ExtFlashChip& chip, const std::vector<uint8_t>& image)
    {
        // Only the length of image counts here: cmp takes the wanted bytes from xe.bin, so a test
        // that expects anything but the srec_cat output must write xe.bin again first. The chip is
        // cut to that length because cmp also fails on files of different sizes.
        WriteBytes(Path("chip.bin"), std::vector<uint8_t>(chip.cells.begin(), chip.cells.begin() + long(image.size())));
        EXPECT_EQ(std::system(("cmp '" + Path("chip.bin") + "' '" + Path("xe.bin") + "'").c_str()), 0);
    }

    // Covers the 0x1000 bytes Define gives as work RAM. Each byte is seed + i modulo 256, so
    // ExpectRamRestored can work out the values from the seed alone.
    void FillRam(uint8_t seed)
    {
        for (uint32_t i = 0; i < 0x1000; ++i) {
            sim.target[kRam + i] = uint8_t(seed + i);
        }
    }
    void ExpectRamRestored(uint8_t seed)
    {
        for (uint32_t i = 0; i < 0x1000; ++i) {
            ASSERT_EQ(sim.target[kRam + i], uint8_t(seed + i)) << "work RAM byte " << i;
        }
    }

    std::vector<st_extf_info> records = std::vector<st_extf_info>(4);
    emusim::ExtFlashProgram program;
};

TEST_F(ExtFlashTest, CuiImageFromSrecCatIsProgrammedAndTheWorkRamComesBack)
{
    ExtFlashChip chip(Cui16());
    Attach(chip);
    // Old contents: sector 3 is only half covered by the image and keeps
    // its upper half; sector 2 is not to be programmed.
    for (size_t i = 0; i < chip.cells.size(); ++i) {
        chip.cells[i] = uint8_t(0xC3 ^ i);
    }
    const std::vector<uint8_t> before = chip.cells;
    st_extf_info& e = Define(chip, 1);
    e.sectorMode[2] = 2;
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    FillRam(0x40);

    // 0x3800 bytes cover sectors 0 to 2 and the lower 0x800 bytes of sector 3. Sectors 0, 1 and 3
    // are programmed, which gives the three erases and three first pages counted below, and 3 + 1
    // write ends.
    const std::vector<uint8_t> image = Image(kBus, kBus + 0x3800);
    ASSERT_EQ(image.size(), 0x3800u);
    ASSERT_EQ(Download(kBus, image, 0x700), 0u);

    std::vector<uint8_t> expected = image;
    std::copy(before.begin() + 2 * kSector, before.begin() + 3 * kSector, expected.begin() + 2 * kSector);
    WriteBytes(Path("xe.bin"), expected);
    ExpectChipEquals(chip, expected);
    EXPECT_TRUE(std::equal(before.begin() + 0x3800, before.end(), chip.cells.begin() + 0x3800))
        << "bytes not written keep their old content";
    ExpectRamRestored(0x40);
    EXPECT_EQ(Count(0x2855), 4u) << "one write end per programmed sector and one when the flash ends";
    EXPECT_EQ(program.typeCount[5], 1) << "identified once";
    EXPECT_EQ(program.typeCount[1], 3) << "each programmed sector erased before it is written";
    EXPECT_EQ(program.typeCount[3], 3) << "the first page after an erase";
}

TEST_F(ExtFlashTest, JedecChipEraseThenPagesWithoutTheBlankOnes)
{
    ExtFlashChip chip(Jedec8());
    Attach(chip);
    // Zeros everywhere make the erase visible: sectors the image does not touch read 0xFF only if
    // the chip erase reached them.
    std::fill(chip.cells.begin(), chip.cells.end(), 0x00);
    st_extf_info& e = Define(chip, 0);
    e.chipErase = 1;
    e.chipEraseTimeout = 2;
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    program.busyPolls = 0;

    std::vector<uint8_t> image = Image(kBus, kBus + 2 * kSector);
    // The image is 32 pages of 0x100 bytes. Pages 0 to 2 are made blank; page 0 is still sent,
    // pages 1 and 2 are not, which leaves 30 page commands. The skipped pages match all the same,
    // since the erase left them at 0xFF.
    std::fill(image.begin() + 0x100, image.begin() + 0x300, 0xFF);  // two blank pages in sector 0
    std::fill(image.begin(), image.begin() + 0x100, 0xFF);          // the first page is sent all the same
    WriteBytes(Path("xe.bin"), image);
    ASSERT_EQ(Download(kBus, image, 0x1000), 0u);

    ExpectChipEquals(chip, image);
    EXPECT_EQ(program.typeCount[4], 1) << "one chip erase";
    EXPECT_EQ(program.typeCount[0] + program.typeCount[1], 0) << "no sector erase after a chip erase";
    EXPECT_EQ(program.typeCount[2], 2 * 16 - 2) << "blank pages after the first are not sent";
    EXPECT_TRUE(std::all_of(chip.cells.begin() + 2 * kSector, chip.cells.end(), [](uint8_t b) { return b == 0xFF; }))
        << "the rest of the chip is erased";
}

// Erase-state polls: type 3 without data.
size_t Polls(const emusim::EmuSim& sim)
{
    size_t n = 0;
    for (const emusim::Logged& l : sim.log) {
        // Without data the command has just these seven parameters; a page sent with type 3 has
        // more and must not count as a poll.
        n += l.word == 0x2854 && l.params.size() == 7 && l.params[0] == 3;
    }
    return n;
}

TEST_F(ExtFlashTest, CuiChipEraseWithAShortTimeoutPollsEachSectorOnce)
{
    ExtFlashChip chip(Cui16());
    Attach(chip);
    st_extf_info& e = Define(chip, 1);
    e.chipErase = 1;
    e.sectorEraseTimeout = 30;
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    program.busyPolls = 0;
    const std::vector<uint8_t> image = Image(kBus, kBus + kSector);
    ASSERT_EQ(Download(kBus, image, image.size()), 0u);
    // The image fills one sector only, but the chip erase goes through all eight by sector erases,
    // so both counts are 8.
    EXPECT_EQ(Polls(sim), kSectors);
    EXPECT_EQ(program.typeCount[1], int(kSectors)) << "every sector erased, locks kept";
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.cells.begin()));

    // A sector that stays busy through its one poll fails the erase.
    program.busyPolls = 1;
    // The definition set above still holds, so the same download runs again; the one poll of a
    // sector now answers busy and no second one follows.
    EXPECT_EQ(Download(kBus, image, image.size()), 0x01060000u);
}

TEST_F(ExtFlashTest, JedecChipEraseUnlocksEverySectorOrFails)
{
    ChipSpec spec = Jedec8();
    spec.configuration = 3;
    spec.maker = 0x0001;
    spec.device = 0x227E;
    // Sectors 2 and 5 lie outside the one-sector image, so the empty lock list below shows that
    // the chip erase unlocked them.
    spec.locked = {2, 5};
    ExtFlashChip chip(spec);
    Attach(chip);
    st_extf_info& e = Define(chip, 0);
    e.chipErase = 1;
    e.chipEraseTimeout = 1;
    e.lockHandling = 1;
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    program.busyPolls = 0;
    const std::vector<uint8_t> image = Image(kBus, kBus + kSector);
    ASSERT_EQ(Download(kBus, image, image.size()), 0u);
    EXPECT_TRUE(chip.locks.empty());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.cells.begin()));

    // The first download emptied the lock list, so sector 6 is locked afresh as well as marked as
    // one that does not unlock.
    chip.spec.stuckLocked = {6};
    chip.locks = {6};
    EXPECT_EQ(Download(kBus, image, image.size()), 0x01060000u);
    EXPECT_EQ(program.typeCount[4], 1) << "no chip erase after a sector stayed locked";
}

TEST_F(ExtFlashTest, IdentificationMismatchFailsTheCloseWithSixTexts)
{
    ExtFlashChip chip(Cui16());
    Attach(chip);
    st_extf_info& e = Define(chip, 1);
    e.makerCode = 0x00B0;
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    FillRam(0x11);

    const std::vector<uint8_t> data(0x200, 0x5A);
    EXPECT_EQ(Download(kBus, data, data.size()), 0x01060004u);
    int32_t code = 0;
    char texts[16][32] = {};
    ASSERT_EQ(host.GetErrorDetail(&code, texts), 0u);
    EXPECT_EQ(uint32_t(code), 0x01060004u);
    // The texts come in pairs: first and last address of the flash, maker code as the chip gives
    // it and as defined, then the device code in the same order, listed although it agrees.
    const char* expected[6] = {"0x01000000", "0x01007fff", "0x0089", "0x00b0", "0x8818", "0x8818"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(texts[i], expected[i]) << "text " << i;
    }
    EXPECT_EQ(program.typeCount[2] + program.typeCount[3], 0) << "nothing programmed";
    ExpectRamRestored(0x11);
}

// A start that fails before the write program is in place (the MCU not
// ready, or the program reading back differently) leaves the download to
// fail; the next piece runs the start again, and whatever happens the close
// gives the user's work RAM back, not the write program.
TEST_F(ExtFlashTest, FailedStartsGiveTheWorkRamBack)
{
    struct Case {
        const char* name;
        uint8_t firstMcuState;
        QMXENM_VERIFY_SET verify;
        uint32_t closeResult;
    };
    for (const Case c : {Case{"MCU state 2 at the first piece", 2, 0, 0x02000204},
                         Case{"program read back differently", 0, 1, 0x01060006}}) {
        SCOPED_TRACE(c.name);
        ExtFlashChip chip(Cui16());
        // Replaces the list instead of adding to it, since the chip of the round before no longer
        // exists.
        program.chips = {&chip};
        Define(chip, 1);
        ASSERT_EQ(host.SetEXTF(records.data()), 0u);
        // Seed 0x5D gives 0x5D + 0x10 = 0x6D at offset 0x10, the value the stuck byte below keeps.
        // The program has 0x10 * 7 = 0x70 there, so its read-back differs while the restored user
        // data can still match.
        FillRam(0x5D);
        // The work RAM's byte 0x10 keeps the user's value: the program's
        // (0x70) does not stay there.
        sim.stuck[kRam + 0x10] = 0x6D;

        ASSERT_EQ(host.DWNP_OPEN(), 0u);
        const std::vector<uint8_t> data(0x100, 0xA5);
        QMX_VERIFYERR_DATA v{};
        sim.mcuState = c.firstMcuState;
        // WRITE returns 0 in both cases; the failed start shows only in the result of the close.
        ASSERT_EQ(host.WRITE(kBus, kBus + 0xFF, c.verify, 0, data.data(), &v), 0u);
        sim.mcuState = 0;
        ASSERT_EQ(host.WRITE(kBus + kSector, kBus + kSector + 0xFF, c.verify, 0, data.data(), &v), 0u);
        QMX_DWNP_CHKSUM_DATA sums{};
        EXPECT_EQ(host.DWNP_CLOSE(&sums), c.closeResult);
        EXPECT_EQ(program.typeCount[2] + program.typeCount[3], 0) << "nothing programmed";
        ExpectRamRestored(0x5D);
        sim.stuck.clear();
    }
}

// The write program goes into the work RAM in one layout whatever the
// access size: a big-endian work RAM holds each 4-byte unit of the image
// reversed (the image as each access size arranges it, written in byte
// order 0 as its read-back reads it), a little-endian one the image as it
// is. With verify on the read-back then compares equal, and every row
// programs the chip and gives the work RAM back.
TEST_F(ExtFlashTest, TheWriteProgramLiesInOneLayoutForEveryAccessSizeAndByteOrder)
{
    constexpr uint32_t kExternalRam = 0x0C000000;
    // The core answers the processor-mode set-up that takes the byte order.
    emusim::RunTarget core;
    core.Install(sim);
    struct Place {
        const char* name;
        uint8_t location, access;  // internal work RAM is always loaded with long words
    };
    for (const uint8_t endian : {0, 1}) {
        for (const Place w : {Place{"internal", 0, 2}, Place{"external, byte", 1, 0}, Place{"external, word", 1, 1},
                              Place{"external, long", 1, 2}}) {
            for (const QMXENM_VERIFY_SET verify : {0, 1}) {
                SCOPED_TRACE(testing::Message() << w.name << ", endian " << int(endian) << ", verify " << int(verify));
                ExtFlashChip chip(Cui16());
                program.chips = {&chip};
                // The bus area as the fixture has it, and external RAM in the
                // target's order; the target's order taken at the connection.
                using namespace mcu;
                AreaRecord area = BusArea();
                uint8_t* a = area.data();
                // The second external area has index 1 in each table: 4 bytes further on in the
                // 32-bit fields, 1 byte further on in the byte-sized one.
                SetLe32(a, area::kExCount, 2);
                SetLe32(a, area::kExStart + 4, kExternalRam);
                SetLe32(a, area::kExEnd + 4, kExternalRam + 0xFFFF);
                SetLe32(a, area::kExWidth + 4, 2);
                a[area::kExEndian + 1] = endian;
                Describe(area);
                ASSERT_EQ(host.SetPMOD(0, 0, endian, nullptr, nullptr), 0u);
                ASSERT_EQ(host.Connect(), 0u);
                const uint32_t workRam = w.location == 0 ? kRam : kExternalRam;
                // Drops what the last round left in memory, and with it the SDRAM control byte,
                // which is why that is written again. The big-endian ranges are rebuilt too, or
                // RAM entries would pile up from round to round.
                sim.target.clear();
                // The bus stays big-endian: its control bit turns the target's order.
                sim.target[kSdramControl] = endian == 1 ? 0x00 : 0x01;
                sim.bigEndian = {{kBus, kBus + 0xFFFFFF}};
                if (endian == 1) {
                    sim.bigEndian.emplace_back(kRam, kRam + 0x3FFFF);
                    sim.bigEndian.emplace_back(kExternalRam, kExternalRam + 0xFFFF);
                }

                st_extf_info& e = Define(chip, 1);
                e.workRamStart = workRam;
                e.workRamLocation = w.location;
                e.workRamAccess = w.access;
                ASSERT_EQ(host.SetEXTF(records.data()), 0u);
                for (uint32_t i = 0; i < e.workRamSize; ++i) {
                    sim.target[workRam + i] = uint8_t(0x31 + i);
                }
                // The work RAM as the write start finds it.
                std::vector<uint8_t> loaded;
                // The wrapper holds this copy by value because the table entry is about to hold
                // the wrapper itself; calling through the entry would recurse without end.
                const emusim::EmuSim::Command start = sim.commands[0x2853];
                sim.commands[0x2853].handle = [&, start](const std::vector<uint8_t>& p) {
                    // Only the first start is recorded, before the simulated program has run.
                    if (loaded.empty()) {
                        for (uint32_t i = 0; i < e.workRamSize; ++i) {
                            loaded.push_back(sim.target[workRam + i]);
                        }
                    }
                    return start.handle(p);
                };

                std::vector<uint8_t> image(0x100);
                for (size_t i = 0; i < image.size(); ++i) {
                    image[i] = uint8_t(i * 11 + 3);
                }
                ASSERT_EQ(host.DWNP_OPEN(), 0u);
                QMX_VERIFYERR_DATA v{};
                ASSERT_EQ(host.WRITE(kBus, kBus + 0xFF, verify, 0, image.data(), &v), 0u);
                QMX_DWNP_CHKSUM_DATA sums{};
                EXPECT_EQ(host.DWNP_CLOSE(&sums), 0u);
                // The wrapper refers to locals of this round, so the original handler has to be
                // back before they go out of scope.
                sim.commands[0x2853] = start;

                EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.cells.begin())) << "all 256 bytes programmed";
                EXPECT_EQ(program.workRamOrder, endian);
                // Every case is reported: the first byte that differs, if any.
                const auto firstDifference = [](const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
                    return size_t(std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin());
                };
                // The write program fills the work RAM but its last 768 bytes.
                const uint32_t programBytes = e.workRamSize - 768;
                std::vector<uint8_t> layout(programBytes), user(e.workRamSize), back(e.workRamSize);
                for (uint32_t i = 0; i < e.workRamSize; ++i) {
                    if (i < programBytes) {
                        // i ^ 3 turns offsets 0, 1, 2, 3 into 3, 2, 1, 0 within each unit, so a
                        // big-endian work RAM begins with 0x15, 0x0E, 0x07, 0x00.
                        layout[i] = e.program[endian == 1 ? i ^ 3 : i];
                    }
                    user[i] = uint8_t(0x31 + i);
                    back[i] = sim.target[workRam + i];
                }
                // If no start command came, loaded is still empty; padding it with zeros keeps the
                // comparison inside the vector and lets it fail as a difference.
                loaded.resize(e.workRamSize);
                EXPECT_EQ(firstDifference(loaded, layout), programBytes) << "the first work RAM byte out of layout";
                EXPECT_EQ(firstDifference(back, user), e.workRamSize) << "the first work RAM byte not given back";
                program.chips.clear();
            }
        }
    }
}

TEST_F(ExtFlashTest, LockedCuiSectorIsSkippedWithTheWarning)
{
    ChipSpec spec = Cui16();
    spec.locked = {1};
    ExtFlashChip chip(spec);
    Attach(chip);
    // lockHandling is not set here, unlike in the JEDEC test above, so the lock stays. The
    // download then ends with a code other than 0 although sectors 0 and 2 are written.
    Define(chip, 1);
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);

    const std::vector<uint8_t> image = Image(kBus, kBus + 3 * kSector);
    EXPECT_EQ(Download(kBus, image, image.size()), 0x01060008u);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kSector, chip.cells.begin()));
    EXPECT_TRUE(std::all_of(chip.cells.begin() + kSector, chip.cells.begin() + 2 * kSector,
                            [](uint8_t b) { return b == 0xFF; }))
        << "the locked sector is left alone";
    EXPECT_TRUE(std::equal(image.begin() + 2 * kSector, image.end(), chip.cells.begin() + 2 * kSector));
}

TEST_F(ExtFlashTest, WritingOneFlashThenAnotherEndsTheFirst)
{
    ExtFlashChip first(Cui16());
    ChipSpec second = Cui16();
    second.base = 0x01100000;
    ExtFlashChip other(second);
    Attach(first);
    Attach(other);
    Define(first, 1);
    // Flash 1 differs from flash 0 only in its addresses, so both use the same work RAM.
    records[1] = records[0];
    for (size_t s = 0; s < kSectors; ++s) {
        records[1].sectorStart[s] = other.SectorStart(s);
    }
    records[1].areaStart = other.spec.base;
    records[1].areaEnd = other.End() - 1;
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    FillRam(0x77);

    ASSERT_EQ(host.DWNP_OPEN(), 0u);
    const std::vector<uint8_t> a(0x100, 0xA1), b(0x100, 0xB2);
    QMX_VERIFYERR_DATA v{};
    // 0x100 bytes fill only part of a sector, so they are held back until a write to another flash
    // or the close forces them out.
    ASSERT_EQ(host.WRITE(other.spec.base, other.spec.base + 0xFF, 0, 0, b.data(), &v), 0u);
    EXPECT_EQ(Count(0x2855), 0u) << "flash 1's sector is still pending";
    // The user's byte here is 0x77. With it zeroed, the last check passes only if the restored
    // data comes from what was saved before the program was loaded.
    sim.target[kRam] = 0;  // the write program ran in the work RAM
    ASSERT_EQ(host.WRITE(kBus, kBus + 0xFF, 0, 0, a.data(), &v), 0u);
    EXPECT_EQ(Count(0x2855), 2u) << "flash 1 programmed and ended before flash 0 starts";
    EXPECT_EQ(other.cells[0], 0xB2);
    QMX_DWNP_CHKSUM_DATA sums{};
    ASSERT_EQ(host.DWNP_CLOSE(&sums), 0u);
    // Flash 0's data may be pending in its turn, so its cells are looked at only after the close.
    EXPECT_EQ(first.cells[0xFF], 0xA1);
    EXPECT_EQ(sums.count, 2) << "one checksum entry per started flash";
    ExpectRamRestored(0x77);
}

TEST_F(ExtFlashTest, DefinitionsThatDoNotFitAreRefusedAndNothingIsStored)
{
    ExtFlashChip chip(Cui16());
    Define(chip, 1);
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    // Each change breaks one limit of a valid entry. For example, 0x2003F800 with 0x1000 bytes
    // runs to 0x200407FF, past the last RAM address 0x2003FFFF; 768 bytes leave nothing for the
    // program; and 0x1080 is not a multiple of the 0x100-byte page.
    struct Case {
        const char* what;
        void (*change)(st_extf_info&);
    } cases[] = {
        {"work RAM outside the RAM areas", [](st_extf_info& e) { e.workRamStart = 0x30000000; }},
        {"work RAM past the end of RAM", [](st_extf_info& e) { e.workRamStart = 0x2003F800; }},
        {"external work RAM not on the bus", [](st_extf_info& e) { e.workRamLocation = 1; }},
        {"work RAM of 768 bytes", [](st_extf_info& e) { e.workRamSize = 768; }},
        {"work RAM above the program image", [](st_extf_info& e) { e.workRamSize = 8961; }},
        {"more sectors than the tables hold", [](st_extf_info& e) { e.sectorCount = 4097; }},
        {"sector size not in whole pages", [](st_extf_info& e) { e.sectorSize[3] = 0x1080; }},
        {"sector of no bytes", [](st_extf_info& e) { e.sectorSize[0] = 0; }},
    };
    for (const Case& c : cases) {
        std::vector<st_extf_info> bad = records;
        // The assignment yields bad[1] itself, so the change lands there while entry 0 stays
        // valid, and the refusal is due to entry 1 alone.
        c.change(bad[1] = bad[0]);
        EXPECT_EQ(host.SetEXTF(bad.data()), 0x01000000u) << c.what;
        EXPECT_EQ(host.extfInfo[1].sectorCount, 0) << c.what;
    }
    // 8960 - 768 leaves 8192 bytes for the program; one byte more is refused above.
    records[0].workRamSize = 8960;
    EXPECT_EQ(host.SetEXTF(records.data()), 0u) << "the largest work RAM the buffers hold";
}

// The fills the simulator saw at RAM addresses: address, access size,
// units, pattern.
struct Fill {
    uint32_t address;
    // 0 is byte, 1 word and 2 long. units counts in this size, so two words are 4 bytes.
    uint8_t size;
    uint32_t units;
    std::vector<uint8_t> pattern;
    bool operator==(const Fill&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Fill.
// The bytes are cast to int since a uint8_t would print as a character.
void PrintTo(const Fill& f, std::ostream* out)
{
    *out << std::hex << f.address << " size " << int(f.size) << " units " << f.units << " pattern";
    for (uint8_t b : f.pattern) {
        *out << ' ' << int(b);
    }
}

// Whether a read command covered the address (a fill's read-back verify).
bool ReadBack(const emusim::EmuSim& sim, uint32_t address)
{
    for (const emusim::Logged& l : sim.log) {
        const auto& p = l.params;
        // The address is in parameters 8 to 11, most significant byte first, and is compared with
        // the start of the read, so ask for the address at which a fill begins.
        if (l.word == 0x2850 && (uint32_t(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11]) == address) {
            return true;
        }
    }
    return false;
}

std::vector<Fill> RamFills(const emusim::EmuSim& sim, uint32_t from)
{
    std::vector<Fill> fills;
    for (const emusim::Logged& l : sim.log) {
        const auto& p = l.params;
        if (l.word != 0x2851) {
            continue;
        }
        const uint32_t address = uint32_t(p[7]) << 24 | p[8] << 16 | p[9] << 8 | p[10];
        // The window of 0x10000 bytes keeps out the work RAM below 0x20001000 and the fills on the
        // external bus.
        if (address >= from && address < from + 0x10000) {
            const uint32_t units = uint32_t(p[4]) << 16 | p[5] << 8 | p[6];
            const size_t length = size_t(p[11] << 8 | p[12]);
            fills.push_back({address, p[3], units, std::vector<uint8_t>(p.begin() + 13, p.begin() + 13 + long(length))});
        }
    }
    return fills;
}

TEST_F(ExtFlashTest, ScriptLinesBecomeFillsAndMalformedOnesAreSkipped)
{
    ExtFlashChip chip(Cui16());
    Attach(chip);
    st_extf_info& e = Define(chip, 1);
    // Three lines give fills in the RAM window: the lower-case one ending in CR LF (0x100 bytes),
    // the MEMORY_FILL long after blanks and a tab, and the ABCD words (4 bytes, so 2 units). Two
    // more fill the bus. Among those skipped are the ! line, an end below its start, the option X,
    // the size SHORT and the command MOVE. The last line lacks a value and a line end, yet its
    // words are still parsed.
    WriteFile(Path("setup.txt"), "! MF 20001000 20001003 00\n"
                                 "mf 20001000 200010ff ff\r\n"
                                 "MF 0x1000 0x1003 00\n"
                                 "MF 20002000 20001000 00\n"
                                 " \t MEMORY_FILL 20001100 20001103 12345678 LONG V\n"
                                 "MF 20001200 20001201 ABCD WORD X\n"
                                 "MF 20001204 20001207 ABCD WORD\n"
                                 "MF 01800000 01800003 12345678 LONG\n"
                                 "MF 01800004 01800007 ABCD WORD\n"
                                 "MF 20001300 20001301 ABCD SHORT\n"
                                 "MOVE 20001400 20001401 00\n"
                                 "MF 20001300 20001302");
    std::strcpy(e.script2, Path("setup.txt").c_str());
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);

    ASSERT_EQ(Download(kBus, std::vector<uint8_t>(0x100, 0x3C), 0x100), 0u);
    // The data are the value, most significant byte first: the little-endian
    // RAM holds the long 0x12345678 and the words 0xABCD least significant
    // byte first, which their fills carry in memory order; the big-endian bus
    // holds them most significant byte first.
    const std::vector<Fill> expected = {{0x20001000, 0, 256, {0xFF}},
                                        {0x20001100, 2, 1, {0x78, 0x56, 0x34, 0x12}},
                                        {0x20001204, 1, 2, {0xCD, 0xAB}}};
    EXPECT_EQ(RamFills(sim, 0x20001000), expected);
    auto lying = [&](uint32_t at) {
        return std::vector<uint8_t>({sim.target[at], sim.target[at + 1], sim.target[at + 2], sim.target[at + 3]});
    };
    EXPECT_EQ(lying(0x20001100), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(lying(0x20001204), (std::vector<uint8_t>{0xCD, 0xAB, 0xCD, 0xAB}));
    EXPECT_EQ(lying(0x01800000), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(lying(0x01800004), (std::vector<uint8_t>{0xAB, 0xCD, 0xAB, 0xCD}));
    EXPECT_FALSE(ReadBack(sim, 0x20001000)) << "N is the default";
    EXPECT_TRUE(ReadBack(sim, 0x20001100)) << "V reads the fill back";
    // With the value missing the last line has three words, so argv[2] is its end address.
    EXPECT_EQ(*host.scriptArgc, 3) << "the words of the last line parsed";
    EXPECT_STREQ(host.scriptArgv[0], "MF");
    EXPECT_STREQ(host.scriptArgv[2], "20001302");
}

// A script is read 255 characters at a time: the rest of a longer line is
// read as a line of its own, and a file that cannot be opened ends the write.
TEST_F(ExtFlashTest, ScriptLineLongerThan255CharactersIsReadOnAsTheNextLine)
{
    ExtFlashChip chip(Cui16());
    Attach(chip);
    st_extf_info& e = Define(chip, 1);
    // The ! and 254 blanks make exactly 255 characters, so the first read ends just before MF and
    // the next one starts with a complete command.
    const std::string comment = "!" + std::string(254, ' ') + "MF 20001400 20001400 11";
    WriteFile(Path("long.txt"), "MF 20001000 20001000 22\n" + comment + "\nMF 20001500 20001500 33\n");
    std::strcpy(e.script2, Path("long.txt").c_str());
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);

    EXPECT_EQ(Download(kBus, std::vector<uint8_t>(0x100, 0x3C), 0x100), 0u);
    const std::vector<Fill> expected = {
        {0x20001000, 0, 1, {0x22}}, {0x20001400, 0, 1, {0x11}}, {0x20001500, 0, 1, {0x33}}};
    EXPECT_EQ(RamFills(sim, 0x20001000), expected);
    EXPECT_EQ(chip.cells[0], 0x3C);

    std::strcpy(records[0].script2, Path("missing.txt").c_str());
    // A path with no file behind it is accepted here; the failure comes from the download.
    ASSERT_EQ(host.SetEXTF(records.data()), 0u);
    EXPECT_EQ(Download(kBus, std::vector<uint8_t>(0x100, 0x3C), 0x100), 0x01060005u);
}

}  // namespace
