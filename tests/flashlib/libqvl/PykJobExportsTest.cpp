#include <gtest/gtest.h>
#include <termios.h>

#include <map>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "flashlib/ReportLine.h"
#include "flashlib/libqvl/PtyJobFixture.h"
#include "sim/PykLpSim.h"
#include "sim/PykSim.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 PROTOCOL_PYK = 3;
constexpr u32 PROTOCOL_PYK_COMMON = 10;
constexpr u32 TOOL_SERIAL_PORT = 1;
constexpr u32 INTERFACE_MODE_BYTE = 1;
constexpr u32 MODE_1 = 1;
constexpr u32 SUB16 = 4;
constexpr u32 CRC16 = 8;
constexpr u32 CODE_END = 0xFFFF, DATA = 0xF1000, DATA_END = 0xF1FFF;

// What srec_cat says about an input file over [start, end], blank as 0xFF:
// the bytes, and the 16-bit value of its negative-sum filter or of its
// CRC-16/XMODEM over the bytes of each 32-bit word from the highest down.
class SrecOracle {
public:
    SrecOracle(const TempFolder& folder, std::string input) : folder_(folder), input_(std::move(input)) {}

    std::string Bytes(u32 start, u32 end) const { return Run(start, end, ""); }

    u32 Sum(u32 start, u32 end, bool crc) const
    {
        const std::string size = std::to_string(u64{end} - start + 1);
        const std::string filter =
            crc ? " -byte-swap 4 -crc16-l-e " + size + " -xmodem" : " -checksum-negative-little-endian " + size + " 2 1";
        const std::string out =
            Run(start, end, filter + " -crop " + size + " " + std::to_string(u64{end} - start + 3) + " -offset -" + size);
        return static_cast<u8>(out.at(0)) | static_cast<u32>(static_cast<u8>(out.at(1))) << 8;
    }

private:
    std::string Run(u32 start, u32 end, const std::string& filters) const
    {
        const std::string size = std::to_string(u64{end} - start + 1);
        RunTool("srec_cat " + input_ + " -intel -offset -" + std::to_string(start) + " -crop 0 " + size +
                " -fill 0xFF 0 " + size + filters + " -o " + folder_.Path("out.bin") + " -binary");
        return folder_.Read("out.bin");
    }

    const TempFolder& folder_;
    std::string input_;
};

std::string Dump(const std::map<u32, u8>& memory, u32 start, u32 end)
{
    std::string bytes;
    for (u64 a = start; a <= end; ++a) {
        auto it = memory.find(static_cast<u32>(a));
        bytes += static_cast<char>(it == memory.end() ? 0xFF : it->second);
    }
    return bytes;
}

// A single-wire line (interface type 1): every byte sent comes back before the answer.
Bytes Echoed(Bytes chunk, const Bytes& answer)
{
    chunk.insert(chunk.end(), answer.begin(), answer.end());
    return chunk;
}

// The report lines "[area] start - end: sum" of one heading.
std::map<u32, u32> Reported(const CallbackRecorder& recorder, const std::string& heading)
{
    std::map<u32, u32> sums;
    bool in = false;
    for (const auto& m : recorder.OfKind(EVENT_INFO_MESSAGE)) {
        if (m.text == heading) {
            in = true;
            continue;
        }
        if (in && !m.text.empty() && m.text.back() == ':') break;
        if (!in) continue;
        if (const auto fields = RangeAndSum(m.text, 4); !fields.empty()) {
            sums[static_cast<u32>(std::stoul(fields[0], nullptr, 16))] = static_cast<u32>(std::stoul(fields[2], nullptr, 16));
        }
    }
    return sums;
}

// A caller's programming job through the exported functions only, on a
// serial line whose far end is a simulated PYK device.
class PykJobExportsTest : public QvlJobSession {
protected:
    void Open(u32 protocol, PtyPeer& peer)
    {
        QvlJobSession::Open(protocol, TOOL_SERIAL_PORT, peer, INTERFACE_MODE_BYTE);
    }

    SrecOracle oracle{folder, input};
};

TEST_F(PykJobExportsTest, AFramedDeviceIsProgrammedInOneCallAndItsChecksumsAgreeWithSrecCat)
{
    sim::PykSim device;
    device.dataEnd = DATA_END;
    device.memory[0x8000] = 0x00;  // left from an earlier program: the job erases it
    device.memory[DATA + 0x800] = 0x11;
    PtyPeer peer{[&](const Bytes& chunk) { return Echoed(chunk, device.Feed(chunk)); }};
    Load("-generate 0x0100 0x2302 -repeat-string 'pyk-job;' -generate 0xF1010 0xF1093 -constant 0x5A");
    Open(PROTOCOL_PYK, peer);
    ASSERT_EQ(QVL_Connect_(session, MODE_1, 115200, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(device.modeByte, 0x3A);

    const u32 starts[] = {0, DATA};
    const u32 ends[] = {CODE_END, DATA_END};
    const u32 job = 0x1 | 0x10 | 0x20 | 0x1000 | 0x2000;
    ASSERT_EQ(QVL_AutoProcedure_(session, job, image, 2, starts, ends, SUB16, 0), 0u) << std::hex << QVL_GetLastError_();
    EXPECT_EQ(QVL_GetLastError_(), 0u);
    EXPECT_EQ(Dump(device.memory, 0, CODE_END), oracle.Bytes(0, CODE_END));
    EXPECT_EQ(Dump(device.memory, DATA, DATA_END), oracle.Bytes(DATA, DATA_END));
    for (const char* heading : {"Device checksum:", "File checksum:"}) {
        const auto sums = Reported(recorder, heading);
        ASSERT_EQ(sums.size(), 2u) << heading;
        EXPECT_EQ(sums.at(0), oracle.Sum(0, CODE_END, false)) << heading;
        EXPECT_EQ(sums.at(DATA), oracle.Sum(DATA, DATA_END, false)) << heading;
    }
}

// Under the auto-detecting protocol number the connect describes the data
// flash only: the code flash is left to a device parameter file.
TEST_F(PykJobExportsTest, ALowPowerDeviceIsFoundSwitchedToOddParityAndItsDataFlashProgrammed)
{
    sim::PykLpSim device;
    device.modeAnswer = 0x36;
    device.codeSizeByte = 0x1F;  // 8 KiB
    device.dataSizeByte = 0x07;  // 2 KiB at 0x9000
    device.memory[0x1800] = 0x00;
    PtyPeer peer{[&](const Bytes& chunk) { return Echoed(chunk, device.Feed(chunk)); }};
    Load("-generate 0x0000 0x0301 -repeat-string 'low-power;' -generate 0x9100 0x9140 -constant 0xA5");
    Open(PROTOCOL_PYK_COMMON, peer);
    const std::string codeBefore = Dump(device.memory, 0, 0x1FFF);
    // A pseudo-terminal keeps the parity sense of its line settings, not the enable bit.
    termios line{};
    ASSERT_EQ(tcgetattr(peer.SlaveFd(), &line), 0);
    EXPECT_EQ(line.c_cflag & PARODD, 0u) << "no odd parity before the device answered";
    ASSERT_EQ(QVL_Connect_(session, MODE_1, 115200, 0), 0u) << std::hex << QVL_GetLastError_();
    ASSERT_EQ(tcgetattr(peer.SlaveFd(), &line), 0);
    EXPECT_NE(line.c_cflag & PARODD, 0u);

    const u32 none = 0;
    ASSERT_EQ(QVL_AutoProcedure_(session, 0x10 | 0x1000 | 0x2000, image, 0, &none, &none, CRC16, 0x1000000), 0u)
        << std::hex << QVL_GetLastError_();
    EXPECT_TRUE(Dump(device.memory, 0, 0x1FFF) == codeBefore) << "the code flash is not described";
    EXPECT_EQ(Dump(device.memory, 0x9000, 0x97FF), oracle.Bytes(0x9000, 0x97FF));
    for (const char* heading : {"Device checksum:", "File checksum:"}) {
        const auto sums = Reported(recorder, heading);
        ASSERT_EQ(sums.size(), 1u) << heading;
        EXPECT_EQ(sums.at(0x9000), oracle.Sum(0x9000, 0x97FF, true)) << heading;
    }
    // The device cannot verify: the procedure finds nothing to run.
    EXPECT_EQ(QVL_AutoProcedure_(session, 0x20, image, 0, &none, &none, CRC16, 0x1000000), 0xE3000110u);
}

}  // namespace
