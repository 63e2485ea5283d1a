#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flashlib/families/classic/ProgrammingJobOracle.h"
#include "flashlib/libqvl/QvlJobSession.h"
#include "sim/PtyPeer.h"
#include "sim/TrustZoneBootDevice.h"

namespace {

using Bytes = std::vector<u8>;

constexpr u32 CODE = 0x00000000, CODE_END = 0x0001FFFF;
constexpr u32 DATA = 0x08000000, DATA_END = 0x08001FFF;
constexpr u32 CRC32 = 2;
constexpr u8 LYX_BOOT_CODE = 0xC6;
constexpr u8 PROTOCOL_44 = 7;  // the signature's boot code of a device with protocol code 44

// A caller's job through the exported functions only: a session on a serial
// line whose far end is a simulated variant-A trust-zone device, judged by
// srec_cat, cmp and python's crcmod.
class TrustZoneJobExportsTest : public QvlJobSession {
protected:
    void SetUp() override
    {
        QvlJobSession::SetUp();
        if (HasFatalFailure()) return;
        Load("-generate 0x0010 0x9432 -repeat-string 'trust-zone-job;' "
             "-generate 0x08000000 0x08000101 -constant 0x5A");
        if (HasFatalFailure()) return;
        sim.device.bootCode = PROTOCOL_44;
        sim.device.boundary = {0, 128, 8, 0, 0};  // the whole code and data flash reachable
    }

    void Connect()
    {
        Open(PROTOCOL_GENERIC_LYX, TOOL_SERIAL, peer, INTERFACE_SERIAL);
        if (HasFatalFailure()) return;
        ASSERT_EQ(QVL_Connect_(session, SERIAL_MODE_ENTRY, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupBaudrate_(session, 115200), 0u) << std::hex << QVL_GetLastError_();
    }

    u32 Run(u32 mask, u32 codeEnd)
    {
        const u32 starts[] = {CODE, DATA};
        const u32 ends[] = {codeEnd, DATA_END};
        return QVL_AutoProcedure_(session, mask, image, 2, starts, ends, CRC32, 0);
    }

    void ExpectProgrammed(u32 start, u32 end)
    {
        oracle.Expected(start, end);
        folder.Write("dump.bin", ProgrammingJobOracle::Dump(sim.device.memory, start, end));
        RunTool("cmp " + folder.Path("dump.bin") + " " + folder.Path("cut.bin"));
    }

    sim::TrustZoneBootDevice sim{sim::TrustZoneSim::Variant::A, LYX_BOOT_CODE};
    PtyPeer peer{[this](const Bytes& chunk) { return sim.Feed(chunk); }};
    ProgrammingJobOracle oracle{folder, input};
};

TEST_F(TrustZoneJobExportsTest, OneProcedureProgramsTheImageAndReportsCheckSums)
{
    sim.device.memory[0xF000] = 0x00;  // left from an earlier program: the job erases it
    Connect();
    ASSERT_EQ(Run(0x2 | 0x10 | 0x20 | 0x1000 | 0x2000, CODE_END), 0u) << std::hex << QVL_GetLastError_();
    ExpectProgrammed(CODE, CODE_END);
    ExpectProgrammed(DATA, DATA_END);
    oracle.ExpectReportedChecksums(recorder, 2);
}

TEST_F(TrustZoneJobExportsTest, DataBehindTheBoundaryIsProgrammedAsAnyOther)
{
    sim.device.boundary = {0, 32, 8, 0, 0};  // code flash from 0x8000 on is the other world's
    Connect();
    ASSERT_EQ(Run(0x2 | 0x10 | 0x20, CODE_END), 0u) << std::hex << QVL_GetLastError_();
    ExpectProgrammed(CODE, CODE_END);
    ExpectProgrammed(DATA, DATA_END);
}

}  // namespace
