#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/QVL.h"
#include "fakes/CallbackRecorder.h"
#include "flashlib/image/TempFolder.h"
#include "flashlib/image/ToolRunner.h"
#include "flashlib/libqvl/JobWords.h"
#include "flashlib/libqvl/QvlLibrary.h"

// The exported functions a caller's programming job uses.
#define QVL_JOB_FUNCTIONS(X)                                                                                  \
    X(QVL_Open) X(QVL_Close) X(QVL_GetLastError) X(QVL_SetDrvConfig) X(QVL_SetConnectInfo) X(QVL_Connect)      \
    X(QVL_SetupClock) X(QVL_SetupBaudrate) X(QVL_GetMemoryInfo) X(QVL_GetDeviceString) X(QVL_AutoProcedure)  \
    X(QVL_RangeReadArray) X(QVL_RangeWriteArray) X(QVL_RangeChecksum) X(QVL_Write) X(QVL_Verify) X(QVL_Erase)  \
    X(QVL_GetBaudrateInfo) X(QVL_LoadBootImageFile) X(QVLHex_Create) X(QVLHex_Delete) X(QVLHex_LoadFile)       \
    X(QVLHex_GetData) X(QVL_GetLastErrorString) X(QVL_GetVersion)

// A caller's job through the exported functions only: libQVL.so loaded
// the way its callers load it, a session on a port and the image srec_cat
// made; the session and the image are given back after each test.
class QvlJobSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib.IsLoaded()) << dlerror();
#define QVL_JOB_BIND(name)                                                                                    \
    name##_ = QVL_FN(lib, name);                                                                              \
    ASSERT_NE(name##_, nullptr) << #name;
        QVL_JOB_FUNCTIONS(QVL_JOB_BIND)
#undef QVL_JOB_BIND
    }

    void TearDown() override
    {
        if (session != nullptr) QVL_Close_(session, 0);
        if (image != nullptr) QVLHex_Delete_(image);
    }

    // The Intel HEX file srec_cat makes from the generators, as the job's image.
    void Load(const std::string& generators)
    {
        RunTool("srec_cat " + generators + " -o " + input + " -intel");
        image = QVLHex_Create_();
        ASSERT_EQ(QVLHex_LoadFile_(image, input.c_str(), 0), 0u);
    }

    // A session on the port a tool names (a line, a probe's serial number).
    void OpenPort(u32 protocol, u32 tool, const std::string& port, u32 interface)
    {
        session = QVL_Open_(protocol, tool, port.c_str(), interface, 0, &CallbackRecorder::OnInformation,
                            &CallbackRecorder::OnQuery);
        ASSERT_NE(session, nullptr) << std::hex << QVL_GetLastError_();
    }

    // A session on the serial line whose far end `peer` answers.
    template <class Peer>
    void Open(u32 protocol, u32 tool, const Peer& peer, u32 interface)
    {
        OpenPort(protocol, tool, peer.SlavePath(), interface);
    }

    // Whether the library said `text` as a message.
    bool Said(const std::string& text) const
    {
        for (const auto& m : recorder.OfKind(5)) {
            if (m.text == text) return true;
        }
        return false;
    }

    // The messages so far, to show with a failure.
    std::string Messages() const
    {
        std::string all;
        for (const auto& m : recorder.OfKind(5)) all += m.text + "\n";
        return all;
    }

    // Open, hand the ID code over, connect through the generic boot protocol,
    // set the clock up and change the rate to 115200 bit/s.
    template <class Peer>
    void ConnectWithId(u32 protocol, const Peer& peer, const std::vector<u8>& id, u32 inputClock)
    {
        Open(protocol, TOOL_SERIAL, peer, INTERFACE_SERIAL);
        if (HasFatalFailure()) return;
        ASSERT_EQ(QVL_SetConnectInfo_(session, 1, static_cast<u32>(id.size()), id.data()), 0u);
        ASSERT_EQ(QVL_Connect_(session, SERIAL_MODE_ENTRY, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupClock_(session, 0, inputClock, 0, 0), 0u) << std::hex << QVL_GetLastError_();
        ASSERT_EQ(QVL_SetupBaudrate_(session, 115200), 0u) << std::hex << QVL_GetLastError_();
    }

    QvlLibrary lib;
    TempFolder folder;
    CallbackRecorder recorder;
    std::string input = folder.Path("in.hex");
    QVL_FLASHHANDLE* session = nullptr;
    QVL_HEXHANDLE* image = nullptr;
#define QVL_JOB_DECLARE(name) decltype(&name) name##_ = nullptr;
    QVL_JOB_FUNCTIONS(QVL_JOB_DECLARE)
#undef QVL_JOB_DECLARE
};
