/*
 * Tests Prot_Generic, the engine that stands between the caller and a family engine chosen only
 * once the device is known. The protocol number first decides whether CreateProt gives this
 * engine, a fixed one or null. Connect then runs the connect task, whose boot code or flash
 * library flag selects the family, while FinishSetup can select one from the device's protocol
 * code instead. Until a family has been made, operations answer with a state error; afterwards
 * they go to that family, which stays until the outer engine is deleted. The fake factory supplies
 * the answers and records what was created and called.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "api/AbstractProt.h"
#include "api/DeviceInfo.h"
#include "api/EventControl.h"
#include "api/ProtFactory.h"
#include "api/Prot_Generic.h"
#include "api/core/Result.h"
#include "fakes/FakeLink.h"
#include "fakes/RecordingProt.h"

namespace {

using Log = std::vector<std::string>;

// Members outlive the locals of a test body, so an engine held in a local pointer can still use
// the session and log its deletion in the factory while it is destroyed. The factory is not passed
// to the engine here; tests set its answers before a call and read its records afterwards.
class ProtGenericTest : public ::testing::Test {
protected:
    // Writes the number into the device record first, so that the record and the engine agree. The
    // caller owns the result, which is null for a number that has no engine.
    std::unique_ptr<AbstractProt> Open(u32 protocol)
    {
        device.deviceType = protocol;
        return std::unique_ptr<AbstractProt>(AbstractProt::CreateProt(protocol, session));
    }
    // The engine must not be null. Casting to a reference throws std::bad_cast when a fixed engine
    // was opened by mistake, so the test fails here and not later through a null pointer.
    Prot_Generic& Generic(const std::unique_ptr<AbstractProt>& e) { return dynamic_cast<Prot_Generic&>(*e); }

    RecordingEngineFactory factory;
    EventControl events;
    DeviceInfo device;
    FlashSettings settings;
    // Borrows pointers to the members above, so they have to live at least as long as the session.
    FlashSession session{&events, nullptr, &device, &settings};
};

// The rows include the edges of the numbering: 0, the neighbours 20, 22, 29 and 31 of the lone
// numbers 21 and 30, and the largest u32 give no engine.
TEST_F(ProtGenericTest, ProtocolNumbersPickTheirEngines)
{
    struct Case {
        u32 protocol;
        ProtEngine engine;
    } cases[] = {
        {0, ProtEngine::None},          {1, ProtEngine::Generic},  {2, ProtEngine::Generic},
        {3, ProtEngine::PYK},           {4, ProtEngine::PYKLP},    {5, ProtEngine::Generic},
        {6, ProtEngine::Generic},       {7, ProtEngine::Generic},  {8, ProtEngine::PYK},
        {9, ProtEngine::MRL},           {10, ProtEngine::PYKCommon}, {11, ProtEngine::None},
        {20, ProtEngine::None},         {21, ProtEngine::Generic}, {22, ProtEngine::None},
        {29, ProtEngine::None},         {30, ProtEngine::LYXTZ_B}, {31, ProtEngine::None},
        {0xFFFFFFFF, ProtEngine::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EngineForProtocol(c.protocol), c.engine) << c.protocol;
        // Emptied for each row because the whole vector is compared below; entries of earlier rows
        // would make it differ.
        factory.created.clear();
        auto engine = Open(c.protocol);
        EXPECT_EQ(engine != nullptr, c.engine != ProtEngine::None) << c.protocol;
        // Before any connection a generic engine has no family and reports boot code 0. For a
        // fixed engine the factory must have been asked exactly once, so protocol 9 leaves just
        // {MRL}.
        if (c.engine == ProtEngine::Generic) {
            EXPECT_NE(dynamic_cast<Prot_Generic*>(engine.get()), nullptr) << c.protocol;
            EXPECT_EQ(Generic(engine).GetFamilyEngine(), nullptr);
            EXPECT_EQ(Generic(engine).GetReportedBootCode(), 0);
        } else if (c.engine != ProtEngine::None) {
            EXPECT_EQ(factory.created, std::vector<ProtEngine>{c.engine}) << c.protocol;
        }
    }
}

// The boot code alone does not settle the family: 0xC2 gives ORV under protocol 1 but ZANT under
// protocol 2, and 0xC1 gives ORV under 1 but ZANT under 21.
TEST_F(ProtGenericTest, BootCodesPickTheFamily)
{
    struct Case {
        u8 bootCode;
        u32 protocol;
        ProtEngine engine;
    } cases[] = {
        {0xC1, 1, ProtEngine::ORV},       {0xC2, 1, ProtEngine::ORV},      {0xC2, 2, ProtEngine::ZANT},
        {0xC1, 21, ProtEngine::ZANT},     {0xC3, 1, ProtEngine::Halcyra0}, {0xC4, 2, ProtEngine::Halcyra1},
        {0xC5, 1, ProtEngine::ZANTGen2},  {0xC6, 5, ProtEngine::LYXTZ},    {0xC8, 6, ProtEngine::ORVPZ},
        {0xC9, 7, ProtEngine::DrovU},     {0xE6, 2, ProtEngine::ORV},
    };
    for (const auto& c : cases) {
        factory.created.clear();
        factory.log.clear();
        // Has to be set before Connect, which is where the code is obtained; opening the engine
        // does not need it.
        factory.bootCodeAnswer = c.bootCode;
        auto engine = Open(c.protocol);
        EXPECT_EQ(engine->Connect(1, 2, 3, nullptr), 0u);
        EXPECT_EQ(factory.created, std::vector<ProtEngine>{c.engine}) << std::hex << int(c.bootCode);
        // One Connect makes two steps in a fixed order: the task finds out the boot code, then the
        // family made from it receives the caller's arguments in their original order.
        EXPECT_EQ(factory.log, (Log{"ConnectTask", "Connect 1 2 3 null"}));
        EXPECT_EQ(Generic(engine).GetReportedBootCode(), c.bootCode);
    }
}

// The second and third words change places on their way to the connect task, so 10, 20, 30 arrives
// as 10, 30, 20. The family's Connect gets them unswapped, as the boot code test shows with 1 2 3,
// so the two argument orders must not be made alike.
TEST_F(ProtGenericTest, ConnectTaskGetsTheWordsInItsOrder)
{
    auto engine = Open(1);
    engine->Connect(10, 20, 30, nullptr);
    ASSERT_EQ(factory.connectArguments.size(), 1u);
    EXPECT_EQ(factory.connectArguments[0], (std::vector<u32>{10, 30, 20}));
}

// The flag takes precedence over the boot code. 0xC6 leads to LYXTZ in the boot code test, yet
// with the flag set the engine made is SWD_A.
TEST_F(ProtGenericTest, FlashLibraryFlagGivesTheSwdEngine)
{
    factory.flashLibraryAnswer = true;
    factory.bootCodeAnswer = 0xC6;
    auto engine = Open(2);
    EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), 0u);
    EXPECT_EQ(factory.created, std::vector<ProtEngine>{ProtEngine::SWD_A});
}

// The connect task itself succeeds here, and the connection fails only because no family matches
// 0xC7. The code is kept as the detail text and the factory is never asked for an engine.
TEST_F(ProtGenericTest, UnrecognisedBootCodeLeavesNoEngine)
{
    factory.bootCodeAnswer = 0xC7;
    auto engine = Open(1);
    EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), qvlerr::UNRECOGNIZED_RESPONSE);
    EXPECT_EQ(GetResultInternalMessage(), "0xC7");
    EXPECT_EQ(Generic(engine).GetFamilyEngine(), nullptr);
    EXPECT_TRUE(factory.created.empty());
    // With no family to forward to, the refusal is both returned and recorded, replacing the
    // result left by Connect. GetDeviceInfo has no room for an error and answers 0.
    EXPECT_EQ(engine->Erase(1, 0), qvlerr::INVALID_STATE);
    EXPECT_EQ(GetResult(), qvlerr::INVALID_STATE);
    EXPECT_EQ(engine->GetDeviceInfo(902), 0u);

    factory.bootCodeAnswer = 0xC2;  // the next connect starts over
    EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), 0u);
    EXPECT_EQ(factory.created, std::vector<ProtEngine>{ProtEngine::ORV});
}

// Boot code 0xC3 is a known one, but the factory cannot supply its family. Connect must notice the
// missing engine and report it, since forwarding to it would go through a null pointer.
TEST_F(ProtGenericTest, FamilyNotBuiltAnswersLikeAnUnrecognisedCode)
{
    factory.unavailable[ProtEngine::Halcyra0] = true;
    factory.bootCodeAnswer = 0xC3;
    auto engine = Open(1);
    EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), qvlerr::UNRECOGNIZED_RESPONSE);
    EXPECT_EQ(Generic(engine).GetFamilyEngine(), nullptr);
}

// The task's error comes back unchanged and ends the connection: the log stops at ConnectTask, so
// no family is made or connected.
TEST_F(ProtGenericTest, ConnectTaskFailureIsReturnedAndMakesNoEngine)
{
    factory.connectResult = qvlerr::TIMEOUT;
    auto engine = Open(1);
    EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), qvlerr::TIMEOUT);
    EXPECT_TRUE(factory.created.empty());
    EXPECT_EQ(factory.log, (Log{"ConnectTask"}));
}

// There is no way back from the first family engine: a later connection
// reaches it whatever boot code the device reports, an unknown one too.
TEST_F(ProtGenericTest, LaterConnectKeepsTheEngineWhateverTheBootCode)
{
    const u8 laterCodes[] = {0xE6, 0xC6, 0xC7};  // ORV again, another family, an unknown code
    for (u8 later : laterCodes) {
        factory.created.clear();
        // Needed in every round, because the previous one left its later code in the factory.
        factory.bootCodeAnswer = 0xE6;
        auto engine = Open(1);
        EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), 0u);
        AbstractProt* first = Generic(engine).GetFamilyEngine();
        factory.bootCodeAnswer = later;
        // Only the log is cleared between the two connections. The created list keeps growing, so
        // a single ORV entry at the end proves that the second Connect made no further engine.
        factory.log.clear();
        EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), 0u) << std::hex << int(later);
        EXPECT_EQ(Generic(engine).GetFamilyEngine(), first);
        EXPECT_EQ(Generic(engine).GetReportedBootCode(), later);
        EXPECT_EQ(factory.created, std::vector<ProtEngine>{ProtEngine::ORV});
        EXPECT_EQ(factory.log, (Log{"ConnectTask", "Connect 0 0 0 null"}));
        factory.log.clear();
        EXPECT_EQ(engine->Disconnect(), 0u) << "the family disconnect still runs";
        EXPECT_EQ(factory.log, (Log{"Disconnect"}));
    }
}

// The family is made before its own Connect fails, and that failure does not discard it. The retry
// reaches the same object, so a family engine must accept a Connect after a failed one.
TEST_F(ProtGenericTest, FamilyConnectFailureKeepsTheEngineForTheNextTry)
{
    factory.results["Connect"] = qvlerr::DEVICE_AUTHENTICATION;
    auto engine = Open(2);
    EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), qvlerr::DEVICE_AUTHENTICATION);
    AbstractProt* family = Generic(engine).GetFamilyEngine();
    ASSERT_NE(family, nullptr);
    factory.results.clear();
    EXPECT_EQ(engine->Connect(0, 0, 0, nullptr), 0u);
    EXPECT_EQ(Generic(engine).GetFamilyEngine(), family);
}

// FinishSetup can make the family with no Connect before it, from the protocol code in the device
// record. As with boot codes the protocol may decide: code 41 gives ZANT under protocol 2 and ORV
// under protocol 1.
TEST_F(ProtGenericTest, DeviceProtocolCodesPickTheFamilyForFinishSetup)
{
    struct Case {
        u32 code;
        u32 protocol;
        ProtEngine engine;
    } cases[] = {
        {3, 2, ProtEngine::ORV},       {14, 2, ProtEngine::ORV},      {20, 1, ProtEngine::Halcyra0},
        {21, 1, ProtEngine::Halcyra1}, {30, 1, ProtEngine::ZANTGen2}, {32, 1, ProtEngine::ZANTGen2},
        {40, 1, ProtEngine::LYXTZ},    {41, 2, ProtEngine::ZANT},     {41, 1, ProtEngine::ORV},
        {46, 2, ProtEngine::LYXTZ},    {50, 2, ProtEngine::ORVPZ},    {70, 2, ProtEngine::DrovU},
        {100, 2, ProtEngine::SWD_A},   {0, 2, ProtEngine::ZANT},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EngineForDeviceProtocol(c.code, c.protocol), c.engine) << c.code << " " << c.protocol;
        factory.created.clear();
        factory.log.clear();
        auto engine = Open(c.protocol);
        // May be set after the engine was opened, since FinishSetup reads the record when it is
        // called.
        device.protocolCode = c.code;
        EXPECT_EQ(engine->FinishSetup(), 0u);
        EXPECT_EQ(factory.created, std::vector<ProtEngine>{c.engine}) << c.code;
        EXPECT_EQ(engine->FinishSetup(), 0u);
        EXPECT_EQ(factory.created.size(), 1u) << "the engine is made once";
        EXPECT_EQ(factory.log, (Log{"FinishSetup", "FinishSetup"}));
    }
}

// The same lack of an engine that makes Connect return UNRECOGNIZED_RESPONSE is INVALID_STATE when
// it is met in FinishSetup.
TEST_F(ProtGenericTest, FinishSetupWithoutTheFamilyEngineIsAStateError)
{
    factory.unavailable[ProtEngine::ZANT] = true;
    auto engine = Open(2);
    device.protocolCode = 41;
    EXPECT_EQ(engine->FinishSetup(), qvlerr::INVALID_STATE);
    EXPECT_EQ(Generic(engine).GetFamilyEngine(), nullptr);
}

TEST_F(ProtGenericTest, EveryOperationIsForwardedOnceAFamilyExists)
{
    auto engine = Open(1);
    u32 value = 0;
    tag_QVL_BaudrateInfo info{};
    AddressRange ranges;
    ranges.AddTail(0, 0xFF);
    alignas(16) static unsigned char storage[64];
    auto* image = reinterpret_cast<HexBuffer*>(storage);  // never touched by the recording engine
    // The position of a call ties three lists together: call i must return i + 1 from the results
    // below, and its log line must stand at the same place. A new operation has to be added to all
    // three. The list runs twice, without and with a family.
    const std::vector<std::function<u32()>> calls = {
        [&] { return engine->SetClockInfo(1, 2, 3, 4); },
        [&] { return engine->SetupClock(); },
        [&] { return engine->GetBaudrateInfo(&info, nullptr); },
        [&] { return engine->SetupBaudrate(115200); },
        [&] { return engine->BlankCheck(1, 2, &value); },
        [&] { return engine->AutoProcedure(1, *image, ranges, 2, 3); },
        [&] { return engine->Erase(1, 2); },
        [&] { return engine->Write(*image, 1, 2); },
        [&] { return engine->Verify(*image, 1, 2); },
        [&] { return engine->Read(*image, 1, 2); },
        [&] { return engine->CheckSum(1, 2, 3, &value); },
        [&] { return engine->RangeBlankCheck(1, 2, 3, &value); },
        [&] { return engine->RangeEraseArray(ranges, 1); },
        [&] { return engine->RangeWriteArray(*image, ranges, 1); },
        [&] { return engine->RangeVerifyArray(*image, ranges, 1); },
        [&] { return engine->RangeReadArray(*image, ranges, 1); },
        [&] { return engine->RangeCheckSum(1, 2, 3, 4, &value); },
        [&] { return engine->WriteDeviceOption(*image, 1, 2); },
        [&] { return engine->VerifyDeviceOption(*image, 1, 2); },
        [&] { return engine->ReadDeviceOption(*image, 1, 2); },
        [&] { return engine->Disconnect(); },
        [&] { return engine->BootCommand(1, 2); },
    };
    // Not one call may slip through before a family exists, which the empty log confirms.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), qvlerr::INVALID_STATE) << i;
    EXPECT_TRUE(factory.log.empty());

    ASSERT_EQ(engine->Connect(0, 0, 0, nullptr), 0u);
    factory.log.clear();
    // Each operation gets a result of its own, so a call forwarded to the wrong method or a
    // dropped return value shows up. Erase, for example, has index 6 and must return 7.
    factory.results = {{"SetClockInfo", 1},     {"SetupClock", 2},         {"GetBaudrateInfo", 3},
                       {"SetupBaudrate", 4},    {"BlankCheck", 5},         {"AutoProcedure", 6},
                       {"Erase", 7},            {"Write", 8},              {"Verify", 9},
                       {"Read", 10},            {"CheckSum", 11},          {"RangeBlankCheck", 12},
                       {"RangeEraseArray", 13}, {"RangeWriteArray", 14},   {"RangeVerifyArray", 15},
                       {"RangeReadArray", 16},  {"RangeCheckSum", 17},     {"WriteDeviceOption", 18},
                       {"VerifyDeviceOption", 19}, {"ReadDeviceOption", 20}, {"Disconnect", 21},
                       {"BootCommand", 22}};
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), i + 1) << i;
    // The image and the output pointers are not logged, and the list of one range shows as 1, so
    // AutoProcedure reads 1 1 2 3. BootCommand still arrives after Disconnect, which means that
    // disconnecting keeps the family.
    EXPECT_EQ(factory.log,
              (Log{"SetClockInfo 1 2 3 4", "SetupClock", "GetBaudrateInfo", "SetupBaudrate 115200", "BlankCheck 1 2",
                   "AutoProcedure 1 1 2 3", "Erase 1 2", "Write 1 2", "Verify 1 2", "Read 1 2", "CheckSum 1 2 3",
                   "RangeBlankCheck 1 2 3", "RangeEraseArray 1 1", "RangeWriteArray 1 1", "RangeVerifyArray 1 1",
                   "RangeReadArray 1 1", "RangeCheckSum 1 2 3 4", "WriteDeviceOption 1 2", "VerifyDeviceOption 1 2",
                   "ReadDeviceOption 1 2", "Disconnect", "BootCommand 1 2"}));
    factory.last->deviceInfo[902] = 14;
    EXPECT_EQ(engine->GetDeviceInfo(902), 14u);
    // Unlike the operations in the list, this one is answered with NOT_SUPPORTED even though a
    // family is present.
    EXPECT_EQ(engine->LoadFlashLoader("x", nullptr, 0), qvlerr::NOT_SUPPORTED);
}

// Only the outer engine is released here, so the deletion at the end of the log shows that it owns
// its family.
TEST_F(ProtGenericTest, DeletingTheEngineDeletesItsFamily)
{
    auto engine = Open(1);
    engine->Connect(0, 0, 0, nullptr);
    engine.reset();
    EXPECT_EQ(factory.log.back(), "~engine");
}

}  // namespace
