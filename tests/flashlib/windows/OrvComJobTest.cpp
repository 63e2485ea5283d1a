// A caller's whole programming job through QVL.dll on a COM port whose far end
// is a simulated ORV device (run_orv_job_on_com.sh links it in and judges the
// device's flash afterwards).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/QVL.h"
#include "fakes/CallbackRecorder.h"
#include "flashlib/libqvl/JobWords.h"
#include "flashlib/libqvl/OrvJobDevice.h"
#include "flashlib/windows/QvlDll.h"

namespace {

using namespace orvjob;

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The exported functions the job uses, QVL.dll loaded as its callers load it;
// the session and the image are given back after the test.
class OrvComJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded());
        ASSERT_TRUE(open && close && lastError && connectInfo && connect && setupClock && setupBaudrate &&
                    autoProcedure && createImage && deleteImage && loadImage);
    }

    void TearDown() override
    {
        if (session != nullptr) {
            EXPECT_EQ(close(session, 0), 0u);
        }
        if (image != nullptr) deleteImage(image);
    }

    QvlDll lib;
    decltype(&QVL_Open) open = QVL_FN(lib, QVL_Open);
    decltype(&QVL_Close) close = QVL_FN(lib, QVL_Close);
    decltype(&QVL_GetLastError) lastError = QVL_FN(lib, QVL_GetLastError);
    decltype(&QVL_SetConnectInfo) connectInfo = QVL_FN(lib, QVL_SetConnectInfo);
    decltype(&QVL_Connect) connect = QVL_FN(lib, QVL_Connect);
    decltype(&QVL_SetupClock) setupClock = QVL_FN(lib, QVL_SetupClock);
    decltype(&QVL_SetupBaudrate) setupBaudrate = QVL_FN(lib, QVL_SetupBaudrate);
    decltype(&QVL_AutoProcedure) autoProcedure = QVL_FN(lib, QVL_AutoProcedure);
    decltype(&QVLHex_Create) createImage = QVL_FN(lib, QVLHex_Create);
    decltype(&QVLHex_Delete) deleteImage = QVL_FN(lib, QVLHex_Delete);
    decltype(&QVLHex_LoadFile) loadImage = QVL_FN(lib, QVLHex_LoadFile);
    CallbackRecorder recorder;
    QVL_FLASHHANDLE* session = nullptr;
    QVL_HEXHANDLE* image = nullptr;
};

// Closing the session and deleting the image from the job's progress report
// are refused; the job runs on to its end.
TEST_F(OrvComJobTest, OneCallErasesWritesAndVerifiesTheDeviceBehindTheComPort)
{
    const std::string port = Environment("QVL_TEST_COM"), input = Environment("QVL_TEST_INPUT");
    ASSERT_FALSE(port.empty() || input.empty()) << "run by run_orv_job_on_com.sh";
    image = createImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(loadImage(image, input.c_str(), 0), 0u) << input;

    session = open(PROTOCOL_GENERIC_ORV, TOOL_SERIAL, port.c_str(), INTERFACE_SERIAL, 0,
                   &CallbackRecorder::OnInformation, &CallbackRecorder::OnQuery);
    ASSERT_NE(session, nullptr) << std::hex << lastError();
    const std::vector<u8> id(ID_CODE_SIZE, ID_CODE_BYTE);
    ASSERT_EQ(connectInfo(session, 1, ID_CODE_SIZE, id.data()), 0u);
    ASSERT_EQ(connect(session, SERIAL_MODE_ENTRY, 0, CONNECT_FLAG_BIG_ENDIAN), 0u) << std::hex << lastError();
    ASSERT_EQ(setupClock(session, 0, INPUT_CLOCK, 0, 0), 0u) << std::hex << lastError();
    ASSERT_EQ(setupBaudrate(session, RATE), 0u) << std::hex << lastError();
    std::vector<u32> inside;
    recorder.informationReply = [&](const CallbackRecorder::Information& i) -> u32 {
        if (i.kind != EVENT_INFO_PROGRESS || i.a != EVENT_OP_WRITE || !inside.empty()) return 0;
        inside.push_back(close(session, 0));
        deleteImage(image);
        inside.push_back(lastError());
        return 0;
    };
    EXPECT_EQ(autoProcedure(session, JOB, image, AREA_COUNT, STARTS, ENDS, CHECKSUM_KIND_CRC32, 0), 0u)
        << std::hex << lastError();
    EXPECT_EQ(lastError(), 0u);
    EXPECT_EQ(inside, (std::vector<u32>{0xE2000106, 0xE2000106}));
}

}  // namespace
