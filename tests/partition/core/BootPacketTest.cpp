// The boot packet protocol over an in-process transport to the boot
// firmware model, or to a script of raw reply bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "DeviceRoundTrip.h"
#include "FakeClockPal.h"
#include "core/PartnerTessaroTrustZone.h"
#include "sim/TrustZoneBootSim.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Uses a new handler for each call, so an expected text depends on the code alone and not on any
// earlier error.
std::string coreText(HALOAPI_ERROR_CODE code)
{
    return ErrorHandler().getErrorMessage(code, HALO_LANGUAGE::ENGLISH);
}

// The packet protocol with its bytes going to the model, or, once a script
// is given, answered from the script: each packet written hands over the
// next scripted answer.
class ModelTrustZone : public PartnerTessaroTrustZone {
public:
    explicit ModelTrustZone(TrustZoneBootSim& device) : device_(device) {}

    using PartnerTessaroTrustZone::getTZTypeFromCode;
    using PartnerTessaroTrustZone::sendAllAreaErasureCommand;
    using PartnerTessaroTrustZone::sendGetCurrentDLMCommand;
    using PartnerTessaroTrustZone::sendReadCommand;
    using PartnerTessaroTrustZone::sendSetDLMStateCommand;
    using PartnerTessaroTrustZone::sendWriteCommand;

    // Replies still held back. writeData moves one into script per call, so a scripted reply
    // cannot be read before the packet it answers has gone out.
    std::deque<Bytes> answers;
    // What has arrived and is not read yet.
    std::deque<std::uint8_t> script;
    // Once set, writes no longer reach the model. answerEach sets it and nothing here clears it,
    // so after scripting an answer a test cannot go back to the model through the same object.
    bool scripted = false;
    // Every byte sent in either mode, the synchronisation zeros included, until answerEach clears
    // it.
    Bytes written;
    int setups = 0;
    int disconnects = 0;
    // Stops reads only: packets are still recorded and delivered, but no byte ever comes back.
    bool silent = false;
    // Time that passes before the script's last byte arrives.
    std::uint32_t lastByteDelayMs = 0;

protected:
    void getDllProcAddresses() override {}
    // Takes the place of opening a probe. The connected flag set here is what a later
    // disconnectBootMode goes by when it decides whether to call disconnectDevice.
    bool startConnectionSetup(HALO_EMULATOR, const std::string&, int, int, std::string&) override
    {
        ++setups;
        setConnected(true);
        return true;
    }
    bool disconnectDevice(std::string&) override
    {
        ++disconnects;
        return true;
    }
    int readData(std::uint8_t* buffer, unsigned int length, std::string&) override
    {
        if (silent) return 0;
        if (!scripted) return static_cast<int>(device_.Take(buffer, length));
        // Moves the clock on just before the last byte is handed over, so the read that completes
        // the reply is also the late one. This works only if the last byte is fetched by a read of
        // its own: a single read that took several remaining bytes would get them all without the
        // delay. The delay is used once and then reset.
        if (script.size() == 1 && lastByteDelayMs != 0) {
            IPal::get()->SleepMs(lastByteDelayMs);
            lastByteDelayMs = 0;
        }
        unsigned int n = 0;
        for (; n < length && !script.empty(); ++n) {
            buffer[n] = script.front();
            script.pop_front();
        }
        // May be fewer bytes than asked for, and 0 when the script has run dry. That is not an
        // error here; the caller has to keep reading until its own time-out.
        return static_cast<int>(n);
    }
    int writeData(const std::uint8_t* buffer, unsigned int length, std::string&) override
    {
        written.insert(written.end(), buffer, buffer + length);
        if (!scripted) {
            device_.Receive(buffer, length);
        } else if (!answers.empty()) {
            // Appended, not replaced: bytes left over from an earlier answer stay in front of the
            // new one. It is up to the protocol code to discard them before it sends, which
            // AStatusSentTwiceIsNotTakenForTheNextPackets depends on.
            script.insert(script.end(), answers.front().begin(), answers.front().end());
            answers.pop_front();
        }
        return static_cast<int>(length);
    }

private:
    TrustZoneBootSim& device_;
};

class BootPacket : public ::testing::Test {
protected:
    BootPacket() { prepareLyx5(device); }

    bool connect(HALO_DEVICE_FAMILY family = HALO_DEVICE_FAMILY::LYX, HALO_BOOT_MODE mode = HALO_BOOT_MODE::SCI)
    {
        return tz.connectBootMode(family, HALO_EMULATOR::THIRD_PARTY, mode, "probe", 0, 0, err);
    }
    // From now on the transport answers the next packet with these bytes
    // only.
    void answer(const Bytes& bytes) { answerEach({bytes}); }
    // One answer for each of the next packets, then none.
    void answerEach(std::deque<Bytes> replies)
    {
        tz.scripted = true;
        tz.answers = std::move(replies);
        // A refused reply can leave unread bytes behind. Dropping them here lets table-driven
        // tests run case after case on one connection.
        tz.script.clear();
        tz.written.clear();
    }

    FakeClockPal pal;
    TrustZoneBootSim device;
    // Keeps a reference to device, so it has to be declared after it: members are built in this
    // order and destroyed in reverse.
    ModelTrustZone tz{device};
    std::string err;
};

TEST_F(BootPacket, PacketsAreBuiltWithinTheirKindsLimits)
{
    std::array<std::uint8_t, 1100> out{};
    // Without data the length field is 1, as it counts the command byte too. The sum byte is 0xD3
    // because 0x00 + 0x01 + 0x2C + 0xD3 = 0x100, which is 0 in one byte.
    EXPECT_EQ(PartnerTessaroTrustZone::createCommandPacket(0x2C, out.data(), nullptr, 0), 6u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{0x01, 0x00, 0x01, 0x2C, 0xD3, 0x03}));

    const Bytes data(1025, 0xA5);
    // A packet starting with 0x01 takes at most 255 data bytes, one starting with 0x81 at most
    // 1024. One byte more gives length 0, meaning that no packet was built. Otherwise the length
    // is the data count plus six: start, two length bytes, command, sum and end, so 255 gives 261
    // and 1024 gives 1030.
    struct Case {
        std::uint8_t start;
        unsigned int n;
        unsigned int length;
    } cases[] = {{0x01, 255, 261}, {0x01, 256, 0}, {0x81, 1024, 1030}, {0x81, 1025, 0}};
    for (const Case& c : cases) {
        out.fill(0);
        EXPECT_EQ(PartnerTessaroTrustZone::createPacket(c.start, 0x13, out.data(), data.data(), c.n), c.length)
            << int(c.start) << " " << c.n;
        if (c.length == 0) continue;
        // Length field, then the bytes from offset 1 to the sum add up to 0.
        EXPECT_EQ((out[1] << 8) | out[2], int(c.n + 1));
        std::uint8_t sum = 0;
        for (unsigned int i = 1; i < c.length - 1; ++i) sum = static_cast<std::uint8_t>(sum + out[i]);
        EXPECT_EQ(sum, 0);
        EXPECT_EQ(out[c.length - 1], 0x03);
    }
    // A null output buffer is refused, and so is null data with a count above 0. Null data with
    // count 0 is valid, as the command packet at the top shows.
    EXPECT_EQ(PartnerTessaroTrustZone::createPacket(0x01, 0x13, nullptr, data.data(), 1), 0u);
    EXPECT_EQ(PartnerTessaroTrustZone::createPacket(0x01, 0x13, out.data(), nullptr, 1), 0u);
}

TEST_F(BootPacket, ConnectsAndDrivesTheDevice)
{
    ASSERT_TRUE(connect()) << err;
    // Success writes a text too, so err cannot be tested for emptiness to find out whether a call
    // worked.
    EXPECT_EQ(err, "Operation is successful.");
    EXPECT_EQ(tz.getBootCode(), 0xC6);
    // The drain, the ten synchronisation zeros, the boot-code request.
    ASSERT_GE(tz.written.size(), 11u);
    EXPECT_EQ(Bytes(tz.written.begin(), tz.written.begin() + 11),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55}));
    exerciseDevice(tz, device);
}

TEST_F(BootPacket, OrvDevicesGetTheEndianNotice)
{
    // Type code 1 means COMET under boot code 0xC6 but ORVM7_PZ under 0xC8, so the type can only
    // come out right if the lookup takes the boot code into account.
    device.bootCode = 0xC8;
    device.typeCode = 1;
    ASSERT_TRUE(connect(HALO_DEVICE_FAMILY::ORV)) << err;
    // The model logs two packets for an ORV connection; the second, 0x36 with a single zero byte,
    // is the notice.
    ASSERT_EQ(device.received.size(), 2u);
    EXPECT_EQ(device.received[1].command, 0x36);
    EXPECT_EQ(device.received[1].data, Bytes{0x00});
    HALO_MCUTZ_TYPE type = HALO_MCUTZ_TYPE::COMET;
    EXPECT_TRUE(tz.getMCUTrustZoneType(type, err));
    EXPECT_EQ(type, HALO_MCUTZ_TYPE::ORVM7_PZ);
}

TEST_F(BootPacket, ConnectRefusals)
{
    // The setups column tells how far the attempt gets. With 0 the family or the interface is
    // refused before the probe is touched; with 1 the probe has been set up and the refusal comes
    // from what the device answered, or failed to answer.
    struct Case {
        const char* name;
        HALO_DEVICE_FAMILY family;
        HALO_BOOT_MODE mode;
        std::uint8_t bootCode;
        std::uint8_t typeCode;
        bool sync;
        int setups;
        std::string text;
    } cases[] = {
        {"wireless family", HALO_DEVICE_FAMILY::LYXW, HALO_BOOT_MODE::SCI, 0xC6, 3, true, 0,
         coreText(HALOAPI_ERROR_CODE::DEVICE_FAMILY_NOT_SUPPORTED)},
        {"JTAG", HALO_DEVICE_FAMILY::LYX, HALO_BOOT_MODE::JTAG, 0xC6, 3, true, 0,
         coreText(HALOAPI_ERROR_CODE::INTERFACE_NOT_SUPPORTED)},
        {"no sync answer", HALO_DEVICE_FAMILY::LYX, HALO_BOOT_MODE::SCI, 0xC6, 3, false, 1, coreText(HALOAPI_ERROR_CODE::SCI_BOOT_SETTING)},
        {"boot code 0", HALO_DEVICE_FAMILY::LYX, HALO_BOOT_MODE::SCI, 0x00, 3, true, 1, coreText(HALOAPI_ERROR_CODE::BOOT_CODE_UNAVAILABLE)},
        {"other boot code", HALO_DEVICE_FAMILY::LYX, HALO_BOOT_MODE::SCI, 0x12, 3, true, 1,
         coreText(HALOAPI_ERROR_CODE::DEVICE_NOT_SUPPORTED)},
        {"type code 4", HALO_DEVICE_FAMILY::LYX, HALO_BOOT_MODE::SCI, 0xC6, 4, true, 1,
         coreText(HALOAPI_ERROR_CODE::TZ_TYPE_NOT_SUPPORTED)},
    };
    for (const Case& c : cases) {
        FakeClockPal clock;
        // A new model and protocol object for each row, so neither the setup count nor the state
        // of a refused connection reaches the next one.
        TrustZoneBootSim model;
        model.bootCode = c.bootCode;
        model.typeCode = c.typeCode;
        model.answerSync = c.sync;
        ModelTrustZone object(model);
        std::string text;
        EXPECT_FALSE(object.connectBootMode(c.family, HALO_EMULATOR::THIRD_PARTY, c.mode, "probe", 0, 0, text))
            << c.name;
        EXPECT_EQ(object.setups, c.setups) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST_F(BootPacket, SynchronisationGivesUpAfterElevenAttempts)
{
    // Comparing the whole record afterwards, and not just its size, also shows that the boot-code
    // request 0x55 is never sent while synchronisation fails.
    device.answerSync = false;
    EXPECT_FALSE(connect());
    // Eleven bursts of ten zeros, nothing else.
    EXPECT_EQ(tz.written, Bytes(110, 0x00));
}

TEST_F(BootPacket, TypeCodesFollowTheBootCode)
{
    // A false result does not mean that the output is untouched. An unknown type code under a
    // known boot code, such as 6 under 0xC6, stores the value 7. Under the unknown boot code 0x12
    // the output still holds LYXW, the value it is given before the call.
    struct Case {
        std::uint8_t bootCode;
        std::uint8_t typeCode;
        bool known;
        HALO_MCUTZ_TYPE type;
    } cases[] = {
        {0xC6, 1, true, HALO_MCUTZ_TYPE::COMET},     {0xC6, 2, true, HALO_MCUTZ_TYPE::COMET},
        {0xC6, 3, true, HALO_MCUTZ_TYPE::LYX5},      {0xC6, 5, true, HALO_MCUTZ_TYPE::BRIO},
        {0xC6, 7, true, HALO_MCUTZ_TYPE::LYX5X2},    {0xC6, 8, true, HALO_MCUTZ_TYPE::COMET_ALT},
        {0xC6, 6, false, static_cast<HALO_MCUTZ_TYPE>(7)},
        {0xC8, 1, true, HALO_MCUTZ_TYPE::ORVM7_PZ},  {0xC8, 3, false, static_cast<HALO_MCUTZ_TYPE>(7)},
        {0x12, 1, false, HALO_MCUTZ_TYPE::LYXW},
    };
    for (const Case& c : cases) {
        TrustZoneBootSim model;
        model.bootCode = c.bootCode;
        ModelTrustZone object(model);
        // The result is left unchecked because only the boot code picked up on the way matters; a
        // device with boot code 0x12 is expected to be turned down.
        object.connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::THIRD_PARTY, "probe", 0, err);
        HALO_MCUTZ_TYPE type = HALO_MCUTZ_TYPE::LYXW;
        EXPECT_EQ(object.getTZTypeFromCode(c.typeCode, type), c.known) << int(c.bootCode) << " " << int(c.typeCode);
        EXPECT_EQ(type, c.type) << int(c.bootCode) << " " << int(c.typeCode);
    }
}

TEST_F(BootPacket, RepliesAreCheckedBeforeTheyAreUsed)
{
    ASSERT_TRUE(connect()) << err;
    // Seven bytes: start, length 0x00 0x02, command 0x2C, data 0x02, sum, end. The sum is
    // therefore at index 5 and the end byte at index 6, which the spoiled copies below change.
    // Each copy differs from the good reply in one place, so each refusal has one cause.
    const Bytes good = TrustZoneBootSim::Frame(0x81, 0x2C, {0x02});
    Bytes badSum = good;
    badSum[5] ^= 1;
    Bytes badEnd = good;
    badEnd[6] = 0x02;
    Bytes badStart = good;
    badStart[0] = 0x01;
    const std::string corrupted = coreText(HALOAPI_ERROR_CODE::CORRUPTED_DATA);
    // An error reply carries the command with its top bit set, 0x2C becoming 0xAC, then a status
    // byte and four detail bytes. Status 0xE5 is refined by the detail: 0x30 holds both the erase
    // bit 0x20 and the write bit 0x10, and erase is reported. A detail of all 0xFF counts as no
    // detail and gives the general flash text. A status of 0 still makes the call fail, although
    // its text is the one for success.
    struct Case {
        const char* name;
        // The length 0 row has a correct sum, 0x2C + 0xD4 = 0x100, so only the length can be the
        // reason for its refusal. The row with two data bytes is a well-formed packet as well,
        // turned down because this command expects exactly one.
        Bytes reply;
        bool ok;
        std::string text;
    } cases[] = {
        {"good", good, true, ""},
        {"wrong sum", badSum, false, corrupted},
        {"wrong end byte", badEnd, false, corrupted},
        {"data start expected", badStart, false, corrupted},
        {"two data bytes for one", TrustZoneBootSim::Frame(0x81, 0x2C, {0x02, 0x03}), false, corrupted},
        {"length 0", Bytes{0x81, 0x00, 0x00, 0x2C, 0xD4, 0x03}, false, corrupted},
        {"status 0xC0", TrustZoneBootSim::Frame(0x81, 0xAC, {0xC0, 0, 0, 0, 0}), false,
         "An unsupported command error has occurred in the device. Boot error code: 0xc0"},
        {"status 0 in an error reply", TrustZoneBootSim::Frame(0x81, 0xAC, {0x00, 0, 0, 0, 0}), false,
         "Operation is successful."},
        {"flash fatal", TrustZoneBootSim::Frame(0x81, 0xAC, {0xE5, 0xFF, 0xFF, 0xFF, 0xFF}), false,
         "A fatal error has occurred during the handling of flash memory. Boot error code: 0xe5"},
        {"erase bit first", TrustZoneBootSim::Frame(0x81, 0xAC, {0xE5, 0, 0, 0x30, 0}), false,
         "An erasure error has occurred in the device. Boot error code: 0xe5"},
        {"write bit", TrustZoneBootSim::Frame(0x81, 0xAC, {0xE5, 0, 0, 0x10, 0}), false,
         "A write error has occurred in the device. Boot error code: 0xe5"},
        {"sequencer bit", TrustZoneBootSim::Frame(0x81, 0xAC, {0xE5, 0, 0, 0x40, 0}), false,
         "A sequencer error has occurred in the device. Boot error code: 0xe5"},
        {"no detail bit", TrustZoneBootSim::Frame(0x81, 0xAC, {0xE5, 0, 0, 0, 0}), false,
         "A fatal error has occurred during the handling of flash memory. Boot error code: 0xe5"},
        {"unknown status", TrustZoneBootSim::Frame(0x81, 0xAC, {0x7F, 0, 0, 0, 0}), false,
         "An unknown error has occurred in the device. Boot error code: 0x7f"},
        // A short error reply takes its detail from the cleared buffer.
        {"short error reply", TrustZoneBootSim::Frame(0x81, 0xAC, {0xE5}), false,
         "A fatal error has occurred during the handling of flash memory. Boot error code: 0xe5"},
    };
    for (const Case& c : cases) {
        answer(c.reply);
        std::uint8_t code = 0;
        std::string text;
        EXPECT_EQ(tz.sendGetCurrentDLMCommand(code, text), c.ok) << c.name;
        // The text is compared for refusals only; a good reply is judged by the code it delivers.
        if (c.ok) {
            EXPECT_EQ(code, 0x02) << c.name;
        } else {
            EXPECT_EQ(text, c.text) << c.name;
        }
    }
}

TEST_F(BootPacket, ReplyLengthFieldIsBounded)
{
    ASSERT_TRUE(connect()) << err;
    // 1025 is the longest reply: 1024 data bytes.
    answer(TrustZoneBootSim::Frame(0x81, 0x15, Bytes(1024, 0x5A)));
    Bytes data;
    // The end address is inclusive: 0x1000 to 0x13FF is 1024 bytes, which fits in a single block.
    EXPECT_TRUE(tz.sendReadCommand(0x1000, 0x13FF, data, err)) << err;
    EXPECT_EQ(data, Bytes(1024, 0x5A));

    // 1026 is refused after the header, the rest left unread.
    Bytes tooLong{0x81, 0x04, 0x02, 0x15};
    // A whole packet is its length field plus five bytes, for start, length, sum and end: 1026 + 5
    // = 1031. The zero filling makes no valid sum, but the length is judged before the sum is.
    tooLong.resize(1031, 0);
    answer(tooLong);
    EXPECT_FALSE(tz.sendReadCommand(0x1000, 0x13FF, data, err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::CORRUPTED_DATA));
    // Six bytes are the shortest whole packet, so that many are taken before the length is judged.
    EXPECT_EQ(tz.script.size(), 1031u - 6u);
}

TEST_F(BootPacket, SilentDeviceTimesOut)
{
    ASSERT_TRUE(connect()) << err;
    tz.silent = true;
    const std::uint64_t before = pal.now;
    std::uint8_t code = 0;
    EXPECT_FALSE(tz.sendGetCurrentDLMCommand(code, err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::RECEIVE_TIMEOUT));
    // Measured on the fake clock, so the 120 seconds cost no real time.
    EXPECT_GT(pal.now - before, 120000u);
}

// The time is looked at after every read, the one that completes the reply
// included: a reply whose last byte comes after the time-out is lost.
TEST_F(BootPacket, ReplyCompletedAfterTheTimeOutTimesOut)
{
    ASSERT_TRUE(connect()) << err;
    // The limit is exact: 119999 ms is still in time, 120000 ms is not. The reply is seven bytes
    // long; six are read first, which leaves the last one alone in the script, as the delay in
    // readData requires.
    const struct {
        std::uint32_t delayMs;
        bool ok;
    } cases[] = {{119999, true}, {120000, false}};
    for (const auto& c : cases) {
        answer(TrustZoneBootSim::Frame(0x81, 0x2C, {0x02}));
        tz.lastByteDelayMs = c.delayMs;
        std::uint8_t code = 0;
        std::string text;
        EXPECT_EQ(tz.sendGetCurrentDLMCommand(code, text), c.ok) << c.delayMs;
        // Empty even when the call fails, which proves that the reply did arrive in full and that
        // the clock alone caused the refusal.
        EXPECT_TRUE(tz.script.empty()) << c.delayMs;
        if (!c.ok) {
            EXPECT_EQ(text, coreText(HALOAPI_ERROR_CODE::RECEIVE_TIMEOUT));
        }
    }
}

TEST_F(BootPacket, MemoryGoesInBlocksAndComesBack)
{
    ASSERT_TRUE(connect()) << err;
    Bytes image(2500);
    // As 7 is odd, the values repeat only after 256 bytes, so an image that came back shifted by
    // less than that would not match.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    device.received.clear();
    ASSERT_TRUE(tz.sendWriteCommand(0x20000, 0x20000 + 2499, image, err)) << err;
    std::vector<std::size_t> sizes;
    for (const auto& p : device.received) sizes.push_back(p.data.size());
    // First the command with its address range, then the image in blocks of at most 1024 bytes:
    // 1024 + 1024 + 452 = 2500.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 1024, 1024, 452}));
    // Start and end address, each four bytes with the highest first. The end is inclusive: 0x20000
    // + 2499 = 0x209C3.
    EXPECT_EQ(device.received[0].data, (Bytes{0, 2, 0, 0, 0, 2, 0x09, 0xC3}));
    EXPECT_EQ(device.Memory(0x20000, 2500), image);

    device.received.clear();
    Bytes back;
    ASSERT_TRUE(tz.sendReadCommand(0x20000, 0x20000 + 2499, back, err)) << err;
    EXPECT_EQ(back, image);
    // The read command and two continuation packets. The host asks for the second and the third
    // block and sends nothing after the last one.
    ASSERT_EQ(device.received.size(), 3u);
    EXPECT_EQ(device.received[1].start, 0x81);
    EXPECT_EQ(device.received[1].data, (Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    // One block that holds everything: no continuation.
    device.received.clear();
    ASSERT_TRUE(tz.sendReadCommand(0x20000, 0x2000F, back, err)) << err;
    EXPECT_EQ(device.received.size(), 1u);
    EXPECT_EQ(back, Bytes(image.begin(), image.begin() + 16));
}

TEST_F(BootPacket, ReadsNeverGoPastTheRequestedCount)
{
    ASSERT_TRUE(connect()) << err;
    device.readSurplus = 3;
    Bytes back;
    EXPECT_FALSE(tz.sendReadCommand(0x0, 0x7FF, back, err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::CORRUPTED_DATA));
    // Although the read fails, the buffer holds exactly the 0x800 bytes asked for, so no surplus
    // ends up in it.
    EXPECT_EQ(back.size(), 0x800u);

    // A device that answers empty blocks does not keep the read going.
    answer(TrustZoneBootSim::Frame(0x81, 0x15, {}));
    EXPECT_FALSE(tz.sendReadCommand(0x0, 0xF, back, err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::CORRUPTED_DATA));
    // With an inclusive end, 0x10 to 0xF is a range of no bytes, and such a write must fail.
    EXPECT_FALSE(tz.sendWriteCommand(0x10, 0xF, back, err));
}

TEST_F(BootPacket, TransitionsNotSeenInTheReadBackFail)
{
    ASSERT_TRUE(connect()) << err;
    // The model goes on answering but keeps its old state, so each setter can only notice by
    // reading the state back. Each of the three reports a mismatch with an error code of its own.
    device.ignoreTransitions = true;
    EXPECT_FALSE(tz.setDLMState(HALO_DLM_STATE::OEM, err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::DLM_NOT_PROGRAMMED));
    // Set directly, because the ignored transition above left the model where it was. State 4 is
    // the one exerciseDevice sees after moving to OEM, and there too the protection level is
    // changed from that state.
    device.dlm = 4;
    EXPECT_FALSE(tz.setProtLevel(HALO_PROT_LEVEL::PL1, err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::PL_NOT_PROGRAMMED));
    HALO_IDAU_REGION region;
    // Has to differ from what the model already holds, or the read-back would match by chance.
    region.codeFlashSecure = 32;
    EXPECT_FALSE(tz.setIDAUBoundaries(region, err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::IDAU_MISMATCH));
}

TEST_F(BootPacket, DeviceStatusReachesTheCaller)
{
    ASSERT_TRUE(connect()) << err;
    device.failures[0x71] = {0xC0, 0};
    EXPECT_FALSE(tz.sendSetDLMStateCommand(HALO_DLM_STATE::CM, HALO_DLM_STATE::OEM, err));
    EXPECT_EQ(err, "An unsupported command error has occurred in the device. Boot error code: 0xc0");
    // Index 3 is the command byte: 0x71 with the top bit set.
    EXPECT_EQ(device.lastReply[3], 0xF1);
    // An error reply is a whole answer: the next command goes out at once,
    // with no wait for anything more from the device.
    const std::uint64_t before = pal.now;
    std::uint8_t code = 0;
    EXPECT_TRUE(tz.sendGetCurrentDLMCommand(code, err)) << err;
    // Fake milliseconds. Waiting for more bytes after the error reply would run towards the 120000
    // ms time-out.
    EXPECT_LT(pal.now - before, 100u);
}

// Every packet gets its own answer: a status the device sent twice is not
// taken for the next data packet's, so a refused one is not missed.
TEST_F(BootPacket, AStatusSentTwiceIsNotTakenForTheNextPackets)
{
    ASSERT_TRUE(connect()) << err;
    const Bytes status = TrustZoneBootSim::Frame(0x81, 0x13, {0x00});
    Bytes twice = status;
    twice.insert(twice.end(), status.begin(), status.end());
    // The write sends three packets: the command and two blocks of 1024 bytes. The first answer
    // leaves a spare status behind. If that were taken for the first block's answer, the first
    // block's own status would pass for the second's, and the write error would go unread while
    // the call reported success.
    answerEach({twice, status, TrustZoneBootSim::Frame(0x81, 0x93, {0xE5, 0, 0, 0x10, 0})});
    EXPECT_FALSE(tz.sendWriteCommand(0x0, 0x7FF, Bytes(0x800, 0x5A), err));
    EXPECT_EQ(err, "A write error has occurred in the device. Boot error code: 0xe5");
}

TEST_F(BootPacket, EraseAllOnlyWhereInitialisationIsMissing)
{
    ASSERT_TRUE(connect()) << err;
    // The prepared device has type code 3, which is refused; type code 5 below is accepted. The
    // model's erased flag shows that the refused command changed nothing.
    EXPECT_FALSE(tz.sendAllAreaErasureCommand(err));
    EXPECT_EQ(err, coreText(HALOAPI_ERROR_CODE::ERASE_ALL_NOT_SUPPORTED));
    EXPECT_FALSE(device.erased);

    TrustZoneBootSim brio;
    brio.typeCode = 5;
    brio.memory[0x100] = 0x42;
    ModelTrustZone object(brio);
    ASSERT_TRUE(object.connectBootMode(HALO_DEVICE_FAMILY::LYX, HALO_EMULATOR::THIRD_PARTY, "p", 0, 0, err)) << err;
    ASSERT_TRUE(object.allAreaErasure(err)) << err;
    EXPECT_TRUE(brio.erased);
    // The command carries 16 fixed bytes: seven characters filled up with nine bytes of 0xFF.
    EXPECT_EQ(brio.received.back().data,
              (Bytes{'Z', 'u', 'T', 'a', 'P', 'O', 'K', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Reads two digits at a time in either case, since the key is written in lower case and openssl
// prints upper case. A single digit left at the end is dropped.
Bytes hex(const std::string& text)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The CMAC that openssl computes for the challenge under the key.
std::string opensslCmac(const std::string& keyHex, const Bytes& message)
{
    char path[] = "/tmp/cmacXXXXXX";
    const int fd = mkstemp(path);
    // An empty result, from here or because openssl printed nothing, is caught by the caller's
    // comparison with the known MAC.
    if (fd < 0) return {};
    FILE* file = fdopen(fd, "wb");
    fwrite(message.data(), 1, message.size(), file);
    // Closes the descriptor from mkstemp too, since fdopen took it over. It has to come before
    // openssl runs, or the message could still sit in the stream's buffer.
    fclose(file);
    const std::string command = "openssl mac -cipher AES-128-CBC -macopt hexkey:" + keyHex + " -in " + path + " CMAC";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof(line), pipe) != nullptr) out += line;
        pclose(pipe);
    }
    std::remove(path);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST_F(BootPacket, ResponseIsCmacThen16x01)
{
    const std::string keyHex = "2b7e151628aed2a6abf7158809cf4f3c";
    const Bytes challenge(device.challenge.begin(), device.challenge.end());
    const std::string mac = opensslCmac(keyHex, challenge);
    // Fixes the value as a literal, so a missing openssl or a changed challenge in the model stops
    // the test here and not as a puzzling authentication failure.
    ASSERT_EQ(mac, "070A16B46B4D4144F79BDD9DD04A287C");
    Bytes expected = hex(mac);
    // The full response is 32 bytes: the 16 of the CMAC, then 16 times 0x01.
    expected.insert(expected.end(), 16, 0x01);
    device.expectedResponse = expected;
    device.al = 3;

    ASSERT_TRUE(connect()) << err;
    device.dlm = 4;
    ASSERT_TRUE(tz.authenticateDevice(HALO_AUTH_LEVEL::AL2, hex(keyHex), err)) << err;
    EXPECT_EQ(device.al, 2);
    std::vector<TrustZoneBootSim::Packet> exchange;
    for (const auto& p : device.received) {
        // Request and response share command 0x30, so they are told apart by order and by the
        // response's start byte 0x81.
        if (p.command == 0x30) exchange.push_back(p);
    }
    ASSERT_EQ(exchange.size(), 2u);
    const auto& request = exchange[0];
    const auto& response = exchange[1];
    // The first two bytes, 3 and 2, match the model's al before and after the call.
    EXPECT_EQ(request.data, (Bytes{3, 2, 0}));
    EXPECT_EQ(response.start, 0x81);
    EXPECT_EQ(response.command, 0x30);
    EXPECT_EQ(response.data, expected);

    // A wrong key is refused by the device.
    device.al = 3;
    EXPECT_FALSE(tz.authenticateDevice(HALO_AUTH_LEVEL::AL2, Bytes(16, 0), err));
    EXPECT_EQ(err, "A protection error has occurred in the device. Boot error code: 0xda");
}

TEST_F(BootPacket, DisconnectOnlyReleasesAConnectedProbe)
{
    // Disconnecting without a connection succeeds, but must not reach the probe.
    EXPECT_TRUE(tz.disconnectBootMode(err));
    EXPECT_EQ(tz.disconnects, 0);
    ASSERT_TRUE(connect()) << err;
    EXPECT_TRUE(tz.disconnectBootMode(err));
    EXPECT_EQ(tz.disconnects, 1);
    EXPECT_FALSE(tz.isConnected());
    // The boot code is cleared, so a value from the old connection cannot serve to look up types
    // later.
    EXPECT_EQ(tz.getBootCode(), 0);
    EXPECT_EQ(tz.getDeviceFamily(), HALO_DEVICE_FAMILY::LYX);
}

}  // namespace
}  // namespace TessaroElectronics::TessaroTrustZoneDebug
