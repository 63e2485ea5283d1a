// The emulator USB links of the Windows build over the scripted system calls:
// choosing an emulator, opening it under WinUSB or the maker's kernel driver,
// transfers in pieces, time-outs and the failed latch. The in-use markers are
// real semaphores, as between processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/core/ApiConstants.h"
#include "api/core/Result.h"
#include "fakes/winusb/FakeUsbSystem.h"
#include "link/AbstractUsb.h"
#include "link/UsbIds.h"
#include "windows/link/UsbDiscovery.h"

namespace {

using Bytes = std::vector<u8>;

// The control codes are written out here, not taken from the link, so a code changed there fails
// the tests that look up its channel.
constexpr DWORD IOCTL_START = 0x00220020;
constexpr DWORD IOCTL_SET_TIMEOUT = 0x0022001C;
constexpr DWORD IOCTL_CONFIGURE = 0x80942024;
constexpr DWORD IOCTL_BIND_PIPE = 0x80942078;
constexpr DWORD IOCTL_ABORT_PIPE = 0x80942084;

Bytes Pattern(size_t size)
{
    Bytes bytes(size);
    // i * 7 alone repeats after 256 bytes, so pieces of 4096 would look alike; i / 251 tells them
    // apart: byte 0 is 0, byte 4096 is 28672 + 16, which is 16 as a byte. A piece lost or swapped
    // then shows.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<u8>(i * 7 + i / 251);
    return bytes;
}

std::string Upper(std::string text)
{
    // toupper is undefined for a negative char, hence the step through unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

Bytes Joined(const std::vector<Bytes>& pieces)
{
    Bytes all;
    for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// The two-word input of the kernel driver's codes.
Bytes Words(u32 first)
{
    // Low byte first, the second word zero: Words(10) is 0A 00 00 00 00 00 00 00.
    return Bytes{static_cast<u8>(first), static_cast<u8>(first >> 8), static_cast<u8>(first >> 16),
                 static_cast<u8>(first >> 24), 0, 0, 0, 0};
}

// How the emulators of each kind are installed.
struct Model {
    u32 tool;
    const GUID* interfaceClass;
    u16 productId;
    // Decides how the link reaches the device. VESKA and VESKA_DRIVER share tool, interface class
    // and product, so the open, not the search, has to tell them apart.
    const GUID* setupClass;
    const char* readChannel;  // where the link reads from
    const char* writeChannel;
};

const Model NOXA{TOOL_NOXA, &USB_CLASS_MAKER_DRIVER, USB_PRODUCT_ID_NOXA, &FakeUsbSystem::SETUP_CLASS_MAKER, "file",
                 "file"};
const Model VESKA{TOOL_VESKA, &USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, &FakeUsbSystem::SETUP_CLASS_USB_DEVICE,
                  "pipe 81", "pipe 02"};
// A Veska installed under the maker's kernel driver instead of WinUSB.
const Model VESKA_DRIVER{TOOL_VESKA, &USB_CLASS_MAKER_WINUSB, USB_PRODUCT_ID_VESKA, &FakeUsbSystem::SETUP_CLASS_MAKER,
                         "file \\PIPE01", "file \\PIPE00"};

// Each test gets its own scripted system, adds emulators to it, and checks a link's results
// against the calls the system logged and the bytes the device received.
class EmulatorUsbTest : public ::testing::Test {
protected:
    // A product id other than 0 replaces the model's own, which puts another model into the same
    // interface class.
    FakeUsbDevice& Add(const Model& model, const std::string& serial, u16 productId = 0)
    {
        return fake.AddDevice(FakeUsbSystem::DevicePath(USB_VENDOR_ID, productId != 0 ? productId : model.productId,
                                                        serial),
                              *model.interfaceClass, *model.setupClass);
    }

    static std::unique_ptr<AbstractUsb> Link(u32 tool) { return std::unique_ptr<AbstractUsb>(AbstractUsb::CreateUsb(tool)); }

    // Found and opened as the emulator driver does it.
    std::unique_ptr<AbstractUsb> Opened(const Model& model, const std::string& name = "")
    {
        // An empty name takes a free emulator, so a test with several of a kind attached passes
        // the name. The path found stays in the member for opening again. ASSERT cannot be used in
        // a function that returns a value.
        std::unique_ptr<AbstractUsb> link = Link(model.tool);
        EXPECT_EQ(link->Find(name, path), 0u);
        EXPECT_EQ(link->Open(path), 0u);
        return link;
    }

    bool Logged(const std::string& start) const { return fake.Count(start) != 0; }

    // Holds an emulator as another process would.
    HANDLE HoldElsewhere(const std::string& serial)
    {
        // The name is the prefix and the serial as given. The semaphore lives until its last
        // handle closes, so the caller must close this one or the emulator stays taken.
        HANDLE held = ::CreateSemaphoreA(nullptr, 0, 1, ("ParlexDLL_USB_Semaphore" + serial).c_str());
        EXPECT_NE(held, nullptr);
        return held;
    }

    // Members are destroyed in reverse order, so the scope ends while the system it refers to
    // still exists. Links are locals of the tests and so end before both.
    FakeUsbSystem fake;
    ScopedUsbSystem scope{fake};
    std::string path;
};

// 9 and 14 are the neighbours of the accepted range. A link that has opened nothing has an empty
// name.
TEST(EmulatorUsbFactoryTest, ToolsTenToThirteenOnly)
{
    for (u32 tool : {0u, 1u, 3u, 9u, 14u, 100u}) EXPECT_EQ(AbstractUsb::CreateUsb(tool), nullptr) << tool;
    for (u32 tool : {10u, 11u, 12u, 13u}) {
        std::unique_ptr<AbstractUsb> link(AbstractUsb::CreateUsb(tool));
        ASSERT_NE(link, nullptr) << tool;
        EXPECT_EQ(link->GetName(), "");
    }
}

TEST_F(EmulatorUsbTest, FindPrefersAFreeEmulatorOrTakesTheNamedOne)
{
    Add(VESKA, "VL_FIND1", USB_PRODUCT_ID_VESKA_LITE);  // the other model of the class
    // Device setup reports the paths in any letter case; they are found upper-cased.
    const std::string paths[] = {Upper(Add(VESKA, "AB_FIND1").path), Upper(Add(VESKA, "AB_FIND2").path),
                                 Upper(Add(VESKA, "CD_FIND2").path)};
    const std::string serials[] = {"AB_FIND1", "AB_FIND2", "CD_FIND2"};
    // Each row holds the emulators listed by index, then searches. "find2" fits AB_FIND2 and
    // CD_FIND2 and takes the first, index 1; "cd_f" fits index 2 alone, so the held index 0 does
    // not matter. With all three held, an unnamed search still reports a path, the first, beside
    // TOOL_IN_USE.
    const struct {
        const char* name;
        std::set<int> held;
        u32 result;
        int chosen;  // -1: the path is left as it was
    } cases[] = {
        {"", {}, 0, 0},
        {"", {0}, 0, 1},
        {"", {0, 1, 2}, qvlerr::TOOL_IN_USE, 0},
        {"find2", {}, 0, 1},
        {"cd_f", {0}, 0, 2},
        {"Find2", {1}, qvlerr::TOOL_IN_USE, 1},  // named and taken: the next match is not looked at
        {"vl_find1", {}, qvlerr::TOOL_NOT_FOUND, -1},
        {"absent", {}, qvlerr::TOOL_NOT_FOUND, -1},
    };
    std::unique_ptr<AbstractUsb> link = Link(TOOL_VESKA);
    for (const auto& c : cases) {
        std::vector<HANDLE> held;
        for (int i : c.held) held.push_back(HoldElsewhere(serials[i]));
        fake.ClearLog();
        std::string found = "kept";
        EXPECT_EQ(link->Find(c.name, found), c.result) << c.name << " " << c.held.size();
        EXPECT_EQ(GetResult(), c.result);
        EXPECT_EQ(found, c.chosen < 0 ? std::string("kept") : paths[c.chosen]) << c.name << " " << c.held.size();
        // Just the "Find2" row comes here: CD_FIND2 fits too, yet its marker must not even be
        // tried.
        if (c.result == qvlerr::TOOL_IN_USE && c.name[0] != '\0') {
            EXPECT_FALSE(Logged("CreateSemaphore ParlexDLL_USB_SemaphoreCD_FIND2"));
        }
        for (HANDLE h : held) ::CloseHandle(h);
    }
    EXPECT_FALSE(Logged("CreateFile")) << "finding opens nothing";
}

TEST_F(EmulatorUsbTest, EachKindFindsOnlyItsModelInItsClass)
{
    Add(VESKA, "AB_KIND1");
    Add(NOXA, "NX_KIND1");
    // The Durra shares the Noxa's interface class, so the product id has to separate them.
    Add(NOXA, "DU_KIND1", USB_PRODUCT_ID_DURRA);
    // A null serial stands for nothing found: a Veska is attached, but it must not be taken for a
    // Veska Lite.
    const struct {
        u32 tool;
        const char* serial;
    } cases[] = {{TOOL_NOXA, "NX_KIND1"}, {TOOL_DURRA, "DU_KIND1"}, {TOOL_VESKA, "AB_KIND1"}, {TOOL_VESKA_LITE, nullptr}};
    for (const auto& c : cases) {
        std::string found;
        EXPECT_EQ(Link(c.tool)->Find("", found), c.serial ? 0u : qvlerr::TOOL_NOT_FOUND) << c.tool;
        if (c.serial) {
            EXPECT_NE(found.find(std::string("#") + c.serial + "#"), std::string::npos) << found;
        }
    }
}

TEST_F(EmulatorUsbTest, AnEmulatorAnotherLinkHoldsIsRefusedBeforeAnyHandleOpens)
{
    for (const Model* model : {&NOXA, &VESKA}) {
        Add(*model, model == &NOXA ? "NX_HELD2" : "AB_HELD2");
        std::unique_ptr<AbstractUsb> first = Opened(*model);
        EXPECT_TRUE(IsUsbDeviceInUse(model == &NOXA ? "NX_HELD2" : "AB_HELD2"));

        std::unique_ptr<AbstractUsb> second = Link(model->tool);
        std::string found;
        // Find fills in the path although it reports the emulator as taken, and the open below
        // relies on that path.
        EXPECT_EQ(second->Find("", found), qvlerr::TOOL_IN_USE);
        fake.ClearLog();
        EXPECT_EQ(second->Open(found), qvlerr::TOOL_IN_USE);
        EXPECT_FALSE(Logged("CreateFile")) << model->tool;
        EXPECT_EQ(second->GetName(), "");

        first->Close();
        EXPECT_EQ(second->Open(found), 0u) << "closing gives the emulator back";
        second.reset();
        first.reset();
        EXPECT_EQ(fake.OpenHandles(), 0u) << model->tool;
    }
}

TEST_F(EmulatorUsbTest, KernelDriverLinkStartsTheDriverAndCountsWholeSeconds)
{
    FakeUsbDevice& noxa = Add(NOXA, "NX_START1");
    std::unique_ptr<AbstractUsb> link = Link(TOOL_NOXA);
    EXPECT_FALSE(link->SetTimeout(1000)) << "not open";
    link = Opened(NOXA);
    // No sharing and no overlapped flag (40000000): calls on this file finish before they return,
    // so the driver itself has to keep the time-out.
    EXPECT_TRUE(Logged("CreateFile " + path + " access=C0000000 share=0 disposition=3 flags=00000080"));
    EXPECT_TRUE(Logged("DeviceIoControl " + ControlChannel(IOCTL_START) + " in=8 out=8 overlapped=0"));
    EXPECT_EQ(noxa.Written(ControlChannel(IOCTL_START)), std::vector<Bytes>{Words(1)});
    // The open itself sets ten seconds, once, before a caller asks for a time-out.
    EXPECT_EQ(noxa.Written(ControlChannel(IOCTL_SET_TIMEOUT)), std::vector<Bytes>{Words(10)});
    EXPECT_EQ(link->GetName(), "START1");

    // Part seconds round up, so 1001 gives 2, and 1 gives 1 and not 0. The largest value guards
    // the sum: adding 999 in 32 bits would wrap to 998 and give 0 seconds, where 4294967.295 has
    // to become 4294968.
    const struct {
        u32 milliseconds;
        u32 seconds;
    } cases[] = {{1500, 2}, {0, 0}, {1000, 1}, {1001, 2}, {1, 1}, {0xFFFFFFFF, 4294968}};
    for (const auto& c : cases) {
        EXPECT_TRUE(link->SetTimeout(c.milliseconds));
        EXPECT_EQ(noxa.Written(ControlChannel(IOCTL_SET_TIMEOUT)).back(), Words(c.seconds)) << c.milliseconds;
    }
    FakeTransfer refused;
    refused.completion = Completion::FAILS;
    noxa.Queue(ControlChannel(IOCTL_SET_TIMEOUT), refused);
    EXPECT_FALSE(link->SetTimeout(2000));
}

TEST_F(EmulatorUsbTest, OpenFailuresLeaveTheLinkClosedAndTheEmulatorFree)
{
    const struct {
        const Model* model;
        std::function<void(FakeUsbDevice&)> arrange;
        const char* detail;
    } cases[] = {
        {&NOXA, [](FakeUsbDevice& d) { d.refusesOpen = true; }, ""},
        {&VESKA, [](FakeUsbDevice& d) { d.refusesOpen = true; }, ""},
        {&VESKA, [](FakeUsbDevice& d) { d.refusesWinUsb = true; }, "WinUsb_Initialize"},
        {&VESKA_DRIVER, [](FakeUsbDevice& d) { d.missingFiles.insert("\\PIPE00"); }, ""},
        {&VESKA_DRIVER, [](FakeUsbDevice& d) { d.missingFiles.insert("\\PIPE01"); }, ""},
        {&VESKA, [this](FakeUsbDevice&) { fake.failEvents = true; }, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Devices of earlier rows stay attached, so each row searches for a serial of its own.
        const std::string serial = "AB_FAIL" + std::to_string(++n);
        c.arrange(Add(*c.model, serial));
        std::unique_ptr<AbstractUsb> link = Link(c.model->tool);
        ASSERT_EQ(link->Find(serial, path), 0u);
        EXPECT_EQ(link->Open(path), qvlerr::TOOL_CONNECT) << n;
        EXPECT_EQ(GetResultInternalMessage(), c.detail) << n;
        EXPECT_EQ(link->GetName(), "");
        // A failure part way, such as a missing pipe file, must give back the marker and the
        // handles opened so far.
        EXPECT_FALSE(IsUsbDeviceInUse(serial)) << n;
        EXPECT_EQ(fake.OpenHandles(), 0u) << n;
        EXPECT_EQ(fake.BadCloses(), 0u) << n;
        fake.failEvents = false;
    }
    // A path that is no device path names no emulator to mark.
    fake.ClearLog();
    EXPECT_EQ(Link(TOOL_VESKA)->Open("COM1"), qvlerr::TOOL_CONNECT);
    EXPECT_FALSE(Logged("CreateSemaphore"));
    EXPECT_FALSE(Logged("CreateFile"));
}

TEST_F(EmulatorUsbTest, AFailedTransferLatchesUntilTheLinkIsOpenedAgain)
{
    int n = 0;
    for (const Model* model : {&NOXA, &VESKA, &VESKA_DRIVER}) {
        FakeUsbDevice& device = Add(*model, "AB_LATCH" + std::to_string(++n));
        std::unique_ptr<AbstractUsb> link = Opened(*model, "LATCH" + std::to_string(n));
        FakeTransfer broken;
        broken.completion = Completion::FAILS;
        // The failure is put on a read, and the checks below show that it also stops writes and
        // time-out changes, without a call to the system.
        device.Queue(model->readChannel, broken);
        u8 buffer[4];
        EXPECT_FALSE(link->Recv(4, buffer));

        fake.ClearLog();
        const u8 command[2] = {0x06, 0x00};
        EXPECT_FALSE(link->Send(2, command));
        EXPECT_FALSE(link->Recv(4, buffer));
        EXPECT_FALSE(link->SetTimeout(1000));
        // The message takes front() of the log, which is valid because gtest builds it only when
        // the check fails, and then the log has a line.
        EXPECT_TRUE(fake.Log().empty()) << model->writeChannel << ": " << fake.Log().front();

        link->Close();
        // No new search: the path is the one Opened left.
        ASSERT_EQ(link->Open(path), 0u);
        EXPECT_TRUE(link->Send(2, command)) << model->writeChannel;
        EXPECT_EQ(device.Written(model->writeChannel).back(), Bytes(command, command + 2));
        EXPECT_TRUE(link->Send(0, nullptr));
        EXPECT_TRUE(link->Recv(0, nullptr));
    }
}

TEST_F(EmulatorUsbTest, VeskaUnderTheKernelDriverIsReachedThroughItsPipeFiles)
{
    FakeUsbDevice& device = Add(VESKA_DRIVER, "AB_PIPES1");
    std::unique_ptr<AbstractUsb> link = Opened(VESKA_DRIVER);
    EXPECT_TRUE(Logged("CreateFile " + path + " access=C0000000 share=3 disposition=3 flags=00000080"));
    // The pipe names reach the system in lower case, while the channels that script them are in
    // upper case.
    EXPECT_TRUE(Logged("CreateFile " + path + "\\pipe00 access=C0000000 share=3 disposition=3 flags=40000000"));
    EXPECT_TRUE(Logged("CreateFile " + path + "\\pipe01 access=C0000000 share=3 disposition=3 flags=40000000"));
    EXPECT_FALSE(Logged("WinUsb"));

    // Words stored low byte first: a 1 in byte 2 makes the word at 0 into 0x10000, and a 1 in byte
    // 10 does so for the word at 8.
    Bytes configuration(260, 0);
    configuration[2] = 0x01;   // 0x10000
    configuration[10] = 0x01;  // 0x10000
    EXPECT_EQ(device.Written(ControlChannel(IOCTL_CONFIGURE)), std::vector<Bytes>{configuration});
    EXPECT_EQ(device.Written(ControlChannel(IOCTL_BIND_PIPE, "\\PIPE00")), std::vector<Bytes>{Bytes{0x02}});
    EXPECT_EQ(device.Written(ControlChannel(IOCTL_BIND_PIPE, "\\PIPE01")), std::vector<Bytes>{Bytes{0x81}});
    // The pipe files are overlapped, so their control calls carry a record.
    EXPECT_EQ(fake.Count("DeviceIoControl " + ControlChannel(IOCTL_BIND_PIPE, "\\PIPE00") + " in=1 out=0 overlapped=1"),
              1u);

    const Bytes command = Pattern(5);
    EXPECT_TRUE(link->Send(5, command.data()));
    EXPECT_EQ(device.Written(VESKA_DRIVER.writeChannel), std::vector<Bytes>{command});
    device.QueueRead(VESKA_DRIVER.readChannel, {0xA1, 0xA2, 0xA3}, Completion::PENDING);
    u8 reply[3] = {};
    ASSERT_TRUE(link->Recv(3, reply));
    EXPECT_EQ(Bytes(reply, reply + 3), (Bytes{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(link->GetName(), "PIPES1");

    link.reset();
    EXPECT_EQ(fake.OpenHandles(), 0u);
    EXPECT_EQ(fake.BadCloses(), 0u);
}

TEST_F(EmulatorUsbTest, TransfersGoInPiecesAndShortReadsAreContinued)
{
    int n = 0;
    for (const Model* model : {&VESKA, &VESKA_DRIVER, &NOXA}) {
        const std::string name = "PIECE" + std::to_string(++n);
        FakeUsbDevice& device = Add(*model, "AB_" + name);
        std::unique_ptr<AbstractUsb> link = Opened(*model, name);

        const Bytes out = Pattern(10000);
        fake.ClearLog();
        ASSERT_TRUE(link->Send(10000, out.data()));
        std::vector<Bytes> written = device.Written(model->writeChannel);
        ASSERT_EQ(written.size(), 3u) << model->writeChannel;
        EXPECT_EQ(written[0].size(), 4096u);
        EXPECT_EQ(written[2].size(), 10000u - 2 * 4096);
        EXPECT_EQ(Joined(written), out);

        const Bytes in = Pattern(20000);
        // The device gives 100 bytes first, then the other 19900. The link asks for 16384 and gets
        // 100, asks for 16384 again, and is left with 20000 - 100 - 16384 = 3516 for the last
        // request. A short read is thus continued, and no request exceeds 16384 or what is still
        // wanted.
        device.QueueRead(model->readChannel, Bytes(in.begin(), in.begin() + 100), Completion::PENDING);
        device.QueueRead(model->readChannel, Bytes(in.begin() + 100, in.end()));
        Bytes buffer(20000);
        fake.ClearLog();
        ASSERT_TRUE(link->Recv(20000, buffer.data()));
        EXPECT_EQ(buffer, in);
        std::vector<std::string> asks;
        // Each read's log line ends with the size asked for; ReadFile serves the driver's files
        // and WinUsbReadPipe the WinUSB pipe.
        for (const std::string& line : fake.Log())
            if (line.compare(0, 8, "ReadFile") == 0 || line.compare(0, 14, "WinUsbReadPipe") == 0)
                asks.push_back(line.substr(line.rfind(' ') + 1));
        EXPECT_EQ(asks, (std::vector<std::string>{"16384", "16384", "3516"})) << model->readChannel;
    }
}

TEST_F(EmulatorUsbTest, FailedAndShortTransfersFailAndLatch)
{
    FakeTransfer failsAtOnce;
    failsAtOnce.completion = Completion::FAILS;
    FakeTransfer failsLater;
    // Starts well and fails at its end, so the link has to wait for it to learn of the failure.
    failsLater.completion = Completion::PENDING_FAILS;
    FakeTransfer shortWrite;
    // 100 of 4096 bytes written. Unlike a short read, a short write is not continued but ends the
    // transfer as failed.
    shortWrite.count = 100;
    FakeTransfer emptyRead;  // the kernel driver's read that its time-out ended
    emptyRead.completion = Completion::AT_ONCE;
    const struct {
        const Model* model;
        bool write;
        FakeTransfer transfer;
        bool waits;
    } cases[] = {
        // A call that fails without starting is not waited for: its event
        // would still show the previous transfer as done.
        {&VESKA, true, failsAtOnce, false},
        {&VESKA, false, failsAtOnce, false},
        {&VESKA_DRIVER, true, failsAtOnce, false},
        {&VESKA, false, failsLater, true},
        {&VESKA_DRIVER, false, failsLater, true},
        {&VESKA, true, shortWrite, false},
        {&NOXA, true, shortWrite, false},
        {&NOXA, false, emptyRead, false},
        // An empty piece ends a WinUSB or pipe read as well, instead of asking again and again.
        {&VESKA, false, emptyRead, false},
        {&VESKA_DRIVER, false, emptyRead, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // SHORT1 is also part of SHORT10, but it is searched for while just the first device
        // exists.
        const std::string name = "SHORT" + std::to_string(++n);
        FakeUsbDevice& device = Add(*c.model, "AB_" + name);
        std::unique_ptr<AbstractUsb> link = Opened(*c.model, name);
        // A finished transfer of the same size first, so the event is left
        // signalled and the record shows a whole piece done.
        const Bytes data = Pattern(4096);
        ASSERT_TRUE(link->Send(4096, data.data()));
        device.Queue(c.write ? c.model->writeChannel : c.model->readChannel, c.transfer);
        fake.ClearLog();
        Bytes buffer(4096);
        EXPECT_FALSE(c.write ? link->Send(4096, data.data()) : link->Recv(4096, buffer.data())) << n;
        EXPECT_EQ(Logged("WaitForSingleObject"), c.waits) << n;
        // The latch holds in both directions: a failed read stops this write too.
        EXPECT_FALSE(link->Send(4, data.data())) << n;
    }
}

TEST_F(EmulatorUsbTest, ATransferThatRunsIntoTheTimeOutIsAbortedOnBothPipes)
{
    // The Noxa has no row: its driver counts the time-out and ends the read empty, as the test
    // before scripts it, so no wait of the link runs out.
    const struct {
        const Model* model;
        std::vector<std::string> abort;
    } cases[] = {
        {&VESKA, {"WinUsbAbortPipe 02", "WinUsbAbortPipe 81"}},
        {&VESKA_DRIVER,
         {"DeviceIoControl " + ControlChannel(IOCTL_ABORT_PIPE, "\\PIPE00") + " in=0 out=0 overlapped=1",
          "DeviceIoControl " + ControlChannel(IOCTL_ABORT_PIPE, "\\PIPE01") + " in=0 out=0 overlapped=1",
          "CancelIo \\PIPE00", "CancelIo \\PIPE01"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        for (bool write : {false, true}) {
            const std::string name = "TIMEOUT" + std::to_string(++n);
            FakeUsbDevice& device = Add(*c.model, "AB_" + name);
            std::unique_ptr<AbstractUsb> link = Opened(*c.model, name);
            ASSERT_TRUE(link->SetTimeout(250));
            FakeTransfer hangs;
            // Stays under way until something cancels it, so ending it depends on the abort.
            hangs.completion = Completion::NEVER;
            device.Queue(write ? c.model->writeChannel : c.model->readChannel, hangs);
            fake.ClearLog();
            u8 buffer[8] = {};
            EXPECT_FALSE(write ? link->Send(8, buffer) : link->Recv(8, buffer));
            ASSERT_FALSE(fake.WaitTimeouts().empty());
            EXPECT_EQ(fake.WaitTimeouts().back(), 250u);
            // Other calls in between are dropped but the order is kept, so this proves that both
            // pipes are aborted, the OUT pipe first, whichever direction hung, and under the
            // kernel driver before either CancelIo.
            std::vector<std::string> aborts;
            for (const std::string& line : fake.Log())
                if (std::find(c.abort.begin(), c.abort.end(), line) != c.abort.end()) aborts.push_back(line);
            EXPECT_EQ(aborts, c.abort) << n;
            EXPECT_FALSE(Logged("GetOverlappedResult blocked"));
            // A transfer still under way could write into the caller's buffer after the return.
            EXPECT_EQ(fake.Outstanding(), 0u) << n << ": the aborted transfer ended before the call returned";
            EXPECT_FALSE(link->Recv(8, buffer)) << "latched";
        }
    }
}

}  // namespace
