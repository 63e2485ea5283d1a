/*
 * Checks how the device groups turn partition sizes from text into numbers, which sizes they show
 * and how they read the lifecycle state. Sizes arrive as text with a flag telling whether the user
 * gave them; getHaloMemoryPartitions needs them as numbers, while the print methods show the text
 * itself. The same parameters go through several groups, so that their differences stand out. Most
 * group objects are temporaries, so no state passes from one check to the next.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "FakeTrustZone.h"
#include "PrintedOutput.h"
#include "console/TrustZoneTypes.h"

namespace {

using namespace TessaroElectronics::HALOConsole;

// Footnote expected once, after the list, when at least one size that the group shows was not
// given by the user.
constexpr char DESCRIPTION[] =
    "* indicates that the partition size is unspecified by the user, and the input value is derived from the "
    "partition size that is already programmed onto the device.\n";

// An empty text means that the user did not give the size, so its flag is false. The other sizes
// keep their defaults.
BOUNDARY_PARAMS given(const std::string& cfs, const std::string& cfnsc)
{
    BOUNDARY_PARAMS params;
    params.codeFlashSecure = {cfs, !cfs.empty()};
    params.codeFlashNsc = {cfnsc, !cfnsc.empty()};
    return params;
}

TEST(TrustZoneTypeText, SizesReadAsDecimalOrLowerCaseHex)
{
    // The hex prefix counts in lower case only: "0X40" is read as decimal, stops at the X and
    // gives 0 without an error. An empty text also gives 0, and 4294967295 is the largest size
    // accepted.
    const struct {
        const char* text;
        std::uint32_t value;
    } rows[] = {{"0x40", 64}, {"64", 64}, {"0X40", 0}, {"", 0}, {"4294967295", 0xFFFFFFFF}, {"0xffffffff", 0xFFFFFFFF}};
    for (const auto& row : rows) EXPECT_EQ(TrustZoneType::getUintFromHexAndDecString(row.text), row.value) << row.text;
}

TEST(TrustZoneTypeText, SizesWithoutDigitsOrBeyond32BitsAreRefused)
{
    // A size cut to 32 bits (4294967360 to 64) would program another partition than asked for.
    for (const char* text : {"4294967296", "4294967360", "0x100000000", "99999999999999999999999"})
        EXPECT_THROW(TrustZoneType::getUintFromHexAndDecString(text), std::out_of_range) << text;
    // Text without a usable digit raises a different exception from a number that is too large, so
    // a caller can tell the two apart.
    for (const char* text : {"0x", "abc"})
        EXPECT_THROW(TrustZoneType::getUintFromHexAndDecString(text), std::invalid_argument) << text;
}

// With 64 secure and 32 NSC, a LYX5 group gets 96 as its secure size and Comet keeps 64. Each part
// can fit 32 bits while the sum does not: 4294967264 + 64 is 4294967328, which would wrap to 32.
TEST(TrustZoneTypePartitions, NscIsFoldedIntoCodeSecureOnlyOnLyx5Groups)
{
    const struct {
        const char* cfs;
        const char* cfnsc;
        std::uint32_t lyx5Secure;
        std::uint32_t cometSecure;
    } rows[] = {{"64", "32", 96, 64}, {"64", "", 64, 64}, {"", "32", 32, 0}};
    for (const auto& row : rows) {
        const BOUNDARY_PARAMS params = given(row.cfs, row.cfnsc);
        const HALO_IDAU_REGION lyx5 = LYX5x2TrustZoneType{}.getHaloMemoryPartitions(params);
        const HALO_IDAU_REGION comet = CometTrustZoneType{}.getHaloMemoryPartitions(params);
        EXPECT_EQ(lyx5.codeFlashSecure, row.lyx5Secure) << row.cfs << "+" << row.cfnsc;
        EXPECT_EQ(comet.codeFlashSecure, row.cometSecure) << row.cfs << "+" << row.cfnsc;
        // The NSC size itself is the same in both groups; folding changes the secure size alone.
        EXPECT_EQ(lyx5.codeFlashNsc, comet.codeFlashNsc);
    }
    // A sum that wrapped to a small size is refused.
    EXPECT_THROW(LYX5TrustZoneType{}.getHaloMemoryPartitions(given("4294967264", "64")), std::out_of_range);
}

TEST(TrustZoneTypeBlocks, BoundaryMessageMarksTheSizesTakenFromTheDevice)
{
    // One set of sizes is used for three groups. Whether an asterisk and the footnote appear
    // depends on the sizes a group shows, not on those that are missing.
    BOUNDARY_PARAMS params;
    params.codeFlashSecure = {"64", true};
    params.dataFlashSecure = {"16", true};
    params.sramSecure = {"32", false};
    // SRAM is not shown on LYX5, so its missing size adds nothing.
    EXPECT_EQ(printed([&] { LYX5TrustZoneType{}.printSetBoundaryMessage(params); }),
              "Programming secure/non-secure memory partitions with the following settings...\n"
              "\t-\tCode Flash Secure\t(kB)\t: 64\n"
              "\t-\tData Flash Secure\t(kB)\t: 16\n");
    // Data flash is shown on LYX5, so clearing this one flag is enough to bring in both the
    // asterisk and the footnote.
    params.dataFlashSecure.isPresent = false;
    EXPECT_EQ(printed([&] { LYX5TrustZoneType{}.printSetBoundaryMessage(params); }),
              std::string("Programming secure/non-secure memory partitions with the following settings...\n"
                          "\t-\tCode Flash Secure\t(kB)\t: 64\n"
                          "\t-\tData Flash Secure\t(kB)\t: 16*\n") +
                  DESCRIPTION);
    // Comet shows five sizes. The two NSC sizes were not filled in, so their text is empty and the
    // asterisk stands alone.
    EXPECT_EQ(printed([&] { CometTrustZoneType{}.printSetBoundaryMessage(params); }),
              std::string("Programming secure/non-secure memory partitions with the following settings...\n"
                          "\t-\tCode Flash Secure\t(kB)\t: 64\n"
                          "\t-\tCode Flash NSC\t\t(kB)\t: *\n"
                          "\t-\tData Flash Secure\t(kB)\t: 16*\n"
                          "\t-\tSRAM Secure\t\t(kB)\t: 32*\n"
                          "\t-\tSRAM NSC\t\t(kB)\t: *\n") +
                  DESCRIPTION);
    // Brio has no partitions to program, so the warning replaces the whole block, footnote
    // included.
    EXPECT_EQ(printed([&] { BrioTrustZoneType{}.printSetBoundaryMessage(params); }),
              "WARNING: Secure/non-secure memory partitions programming is NOT supported for this device.\n");
}

TEST(TrustZoneTypeBlocks, EachGroupShowsItsOwnPartitions)
{
    // The flags are false, yet the lines expected below carry no asterisk: the status block shows
    // sizes as they are and does not mark where they came from.
    BOUNDARY_PARAMS sizes;
    sizes.codeFlashSecure = {"256", false};
    sizes.dataFlashSecure = {"16", false};
    sizes.sipFlashSecure = {"1024", false};
    const struct {
        std::unique_ptr<ITrustZoneType> type;
        std::string lines;
    } rows[] = {
        {std::make_unique<LYX5x2TrustZoneType>(), "\t-\tCode MRAM Secure\t(kB)\t: 256\n"},
        {std::make_unique<LYX5x2SipTrustZoneType>(),
         "\t-\tCode MRAM Secure\t(kB)\t: 256\n\t-\tSiP Flash Secure\t(kB)\t: 1024\n"},
        {std::make_unique<ORVM7ProtectZoneType>(),
         "\t-\tCode MRAM Secure\t(kB)\t: 256\n\t-\tData MRAM Secure\t(kB)\t: 16\n"},
        {std::make_unique<LYXWTrustZoneType>(), "\t-\tNVM Secure\t(kB)\t: 256\n"},
    };
    // Both a debug level and protection levels are supplied, so what a group leaves out is its own
    // choice: the groups in the table print PL and AL but no debug level.
    const DLM_STRING_PARAMS dlm{"Original Equipment Manufacturer (OEM)", "DBG2", "", ""};
    const PL_STRING_PARAMS pl{"PL1", "AL2", "", ""};
    for (const auto& row : rows) {
        EXPECT_EQ(printed([&] { row.type->printDeviceStatusMessage(dlm, sizes, pl); }),
                  "Current status of the device\n"
                  "\tDLM state\t: Original Equipment Manufacturer (OEM)\n"
                  "\tProtection level (PL)\t\t: PL1\n"
                  "\tAuthentication level (AL)\t: AL2\n"
                  "\tSecure/NSC memory partition size\t: \n" +
                      row.lines + "END of current status of the device.\n");
        EXPECT_TRUE(row.type->hasProtectionLevel());
    }
    // Comet makes the opposite choice, printing the debug level and leaving out the protection
    // level. Brio prints nothing at all.
    const std::string comet = printed([&] { CometTrustZoneType{}.printDeviceStatusMessage(dlm, sizes, pl); });
    EXPECT_NE(comet.find("\tDLM state\t: Original Equipment Manufacturer (OEM)\n\tDebug level\t: DBG2\n"
                         "\tSecure/NSC memory partition size\t: \n"),
              std::string::npos)
        << comet;
    EXPECT_EQ(comet.find("Protection level"), std::string::npos);
    EXPECT_EQ(printed([&] { BrioTrustZoneType{}.printDeviceStatusMessage(dlm, sizes, pl); }), "");
}

TEST(TrustZoneTypeReading, Lyx5ReadsTheLevelsEvenWhenTheLifecycleReadFails)
{
    FakeTrustZone zone;
    // The lifecycle read fails while the level read succeeds. The total result must be false, but
    // the levels are still filled in for the caller.
    zone.failing = {"getCurrentDLM"};
    HALO_DLM_STATE state{};
    HALO_DBG_LEVEL debug{};
    HALO_PROT_LEVEL pl{};
    HALO_AUTH_LEVEL al{};
    // Starts as true so that the false expected below can only come from the call.
    bool read = true;
    EXPECT_EQ(printed([&] { read = LYX5TrustZoneType{}.getDeviceDlmAndPLAL(&zone, state, debug, pl, al); }),
              "Reading the current DLM state of the device...FAILED! getCurrentDLM failed.\n"
              "Reading the current Protection Level (PL) and Authentication Level (AL) of the device...SUCCESSFUL! \n");
    EXPECT_FALSE(read);
    EXPECT_EQ(pl, HALO_PROT_LEVEL::PL2);

    // Brio has no lifecycle to show: the read's text is printed as a failure.
    EXPECT_EQ(printed([&] { read = BrioTrustZoneType{}.getDeviceDlmAndPLAL(&zone, state, debug, pl, al); }),
              "Reading the current DLM state of the device...FAILED! getCurrentDLM failed.\n");
    EXPECT_FALSE(read);
    // Brio lacks the initialise command, which is why OperationManager initialises it by erasing
    // instead.
    EXPECT_FALSE(BrioTrustZoneType{}.supportInitializationCommand());
    EXPECT_TRUE(CometTrustZoneType{}.supportInitializationCommand());
    EXPECT_FALSE(CometTrustZoneType{}.hasProtectionLevel());
}

}  // namespace
