#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "api/core/Result.h"
#include "fakes/FakeClock.h"
#include "flashlib/LastResult.h"
#include "link/Driver_COM.h"
#include "link/platform/posix/LinuxCOM.h"
#include "sim/PtyPeer.h"

namespace {

using namespace std::chrono_literals;

std::vector<u8> Upper(const std::vector<u8>& chunk)
{
    std::vector<u8> answer = chunk;
    for (u8& b : answer) b = static_cast<u8>(b ^ 0xFF);
    return answer;
}

std::unique_ptr<Driver_COM> OpenLink(const PtyPeer& peer, u32 protocol)
{
    auto link = std::make_unique<Driver_COM>(protocol);
    EXPECT_EQ(link->Open(peer.SlavePath().c_str(), 1, 0), 0u);
    EXPECT_EQ(link->EnableCommPort(true), 0u);
    return link;
}

TEST(LinuxComTest, BytesCrossThePseudoTerminalBothWays)
{
    PtyPeer peer(Upper);
    auto link = OpenLink(peer, 3);

    const std::vector<u8> request = {0x00, 0x0A, 0x0D, 0x11, 0x13, 0x7F, 0xFF, 0x03};
    std::vector<u8> reply(request.size());
    ASSERT_EQ(link->SendRecv(request.data(), request.size(), reply.data(), reply.size()), 0u);
    EXPECT_EQ(reply, Upper(request));
    EXPECT_EQ(peer.Received(), request);

    // More than one send block, and paced byte by byte with a data wait.
    std::vector<u8> block(5000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<u8>(i * 7);
    std::vector<u8> answer(block.size());
    ASSERT_EQ(link->SendRecv(block.data(), block.size(), answer.data(), answer.size()), 0u);
    EXPECT_EQ(answer, Upper(block));
    link->SetDataWait(10);
    ASSERT_EQ(link->SendRecv(request.data(), request.size(), reply.data(), reply.size()), 0u);
    EXPECT_EQ(reply, Upper(request));
    EXPECT_EQ(peer.Received().size(), 2 * request.size() + block.size());
    EXPECT_EQ(link->Close(1), 0u);
}

TEST(LinuxComTest, TheOpenLineHasTheSpeedAndStopBitsAsked)
{
    const struct {
        u32 protocol;
        speed_t speed;
        bool twoStopBits;
    } cases[] = {
        {3, B115200, true},
        {9, B115200, false},
        {1, B9600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        PtyPeer peer;
        termios before;
        ASSERT_EQ(tcgetattr(peer.SlaveFd(), &before), 0);
        cfsetspeed(&before, B38400);
        ASSERT_EQ(tcsetattr(peer.SlaveFd(), TCSANOW, &before), 0);

        auto link = std::make_unique<Driver_COM>(c.protocol);
        ASSERT_EQ(link->Open(peer.SlavePath().c_str(), 1, 0), 0u);
        termios seen;
        ASSERT_EQ(tcgetattr(peer.SlaveFd(), &seen), 0);
        EXPECT_EQ(cfgetospeed(&seen), c.speed);
        EXPECT_EQ(cfgetispeed(&seen), c.speed);
        EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(seen.c_cflag & (PARENB | PARODD), 0u);
        EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(seen.c_cc[VMIN], 0);
        EXPECT_EQ(seen.c_cc[VTIME], 5);

        ASSERT_EQ(link->SetBaudrate(57600), 0u);
        ASSERT_EQ(tcgetattr(peer.SlaveFd(), &seen), 0);
        EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B57600));
        EXPECT_EQ(link->SetBaudrate(250000), qvlerr::TOOL_COMMUNICATION);

        // Closing gives the line its settings from before the open.
        ASSERT_EQ(link->Close(1), 0u);
        ASSERT_EQ(tcgetattr(peer.SlaveFd(), &seen), 0);
        EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B38400));
        EXPECT_EQ(seen.c_cflag & CSTOPB, before.c_cflag & CSTOPB);
    }
}

TEST(LinuxComTest, SilentPeerTimesOutOnTheRealClock)
{
    // A short time-out ends near its own length, not at the line's read
    // interval (the second row failed when a read waited half a second).
    struct Case {
        u32 timeoutMs;
        std::chrono::milliseconds atMost;
    };
    for (const Case& c : {Case{200, 800ms}, Case{20, 400ms}}) {
        PtyPeer peer;
        auto link = OpenLink(peer, 3);
        ASSERT_EQ(link->SetTimeout(c.timeoutMs), 0u);
        u8 reply[4];
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link->SendRecv(nullptr, 0, reply, sizeof(reply)), qvlerr::TIMEOUT);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(GetResult(), qvlerr::TIMEOUT);
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.timeoutMs)) << c.timeoutMs;
        EXPECT_LE(elapsed, c.atMost) << c.timeoutMs;
    }
}

TEST(LinuxComTest, DataCompletedAfterTheTimeOutIsATimeOutThatKeepsTheBytes)
{
    PtyPeer peer;
    LinuxCOM port;
    ASSERT_EQ(port.Open(peer.SlavePath(), 115200, AbstractCom::PARITY_NONE, AbstractCom::STOPBITS_ONE, false, false),
              0u);
    port.SetTimeout(200);
    // One read brings what is missing, but the clock has passed the time-out by then.
    const struct {
        std::vector<u8> sent;
    } cases[] = {{{1, 2, 3, 4}}, {{5, 6}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.size());
        peer.Write(c.sent);
        std::this_thread::sleep_for(50ms);  // all of it waits in the port
        JumpingClock clock;
        u8 reply[4] = {};
        EXPECT_EQ(port.Recv(4, reply), qvlerr::TIMEOUT);
        EXPECT_EQ(GetResult(), qvlerr::TIMEOUT);
        EXPECT_EQ(std::vector<u8>(reply, reply + c.sent.size()), c.sent);
        ResetResult();
    }

    // Within the time-out the same data is a success.
    peer.Write({7, 8, 9, 10});
    u8 reply[4] = {};
    EXPECT_EQ(port.Recv(4, reply), 0u);
    EXPECT_EQ(std::vector<u8>(reply, reply + 4), (std::vector<u8>{7, 8, 9, 10}));
}

TEST(LinuxComTest, OpenFailuresNameThePath)
{
    const auto folder = std::filesystem::temp_directory_path() / ("linuxcom-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string plainFile = (folder / "plain").string();
    std::ofstream(plainFile) << "x";

    const struct {
        std::string port;
        u32 result;
        std::string detailStart;
    } cases[] = {
        {(folder / "missing").string(), qvlerr::TOOL_NOT_FOUND, (folder / "missing").string() + ": "},
        {"ttyNoSuchPort7", qvlerr::TOOL_NOT_FOUND, "/dev/ttyNoSuchPort7: "},
        {plainFile, qvlerr::TOOL_CONNECT, plainFile + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        Driver_COM link(3);
        EXPECT_EQ(link.Open(c.port.c_str(), 1, 0), c.result);
        EXPECT_EQ(GetResult(), c.result);
        const std::string detail = GetResultInternalMessage();
        EXPECT_EQ(detail.rfind(c.detailStart, 0), 0u) << detail;
        EXPECT_GT(detail.size(), c.detailStart.size());
        tag_QVL_CommStatus status;
        EXPECT_EQ(link.GetCommStatus(&status), qvlerr::INVALID_STATE);
    }
    std::filesystem::remove_all(folder);
}

TEST(LinuxComTest, ResetThroughMissingModemLinesIsReportedAsFailed)
{
    // A pseudo-terminal has no modem lines, like an adapter without them.
    PtyPeer peer;
    Driver_COM direct(3);
    ASSERT_EQ(direct.Open(peer.SlavePath().c_str(), 1, LINK_RESET_RTS), 0u);
    EXPECT_EQ(direct.SetReset(1), qvlerr::TOOL_COMMUNICATION);
    u8 level = 9;
    EXPECT_EQ(direct.GetReset(&level), 0u);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(direct.Close(1), 0u);

    // With no line chosen for reset, only the remembered level changes; break works on the line itself.
    Driver_COM plain(3);
    ASSERT_EQ(plain.Open(peer.SlavePath().c_str(), 1, 0), 0u);
    EXPECT_EQ(plain.SetReset(1), 0u);
    const u16 words[] = {0x4009, 0x2810, 0x0009};
    EXPECT_EQ(plain.RunModeEntry(3, words), 0u);
}

// The effective capabilities of the calling thread.
std::string ThreadCapabilities()
{
    std::ifstream status("/proc/thread-self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0) return line;
    }
    return "";
}

// Two sessions opening one port: exactly one holds it, at any timing and for
// every user; the other is refused before it touches anything of the line.
// Returns 0, or the number of the first check that failed.
int ClaimOnePort()
{
    const auto open = [](LinuxCOM& port, const std::string& path, u32 rate) {
        const auto stopBits = rate == 115200 ? AbstractCom::STOPBITS_TWO : AbstractCom::STOPBITS_ONE;
        return port.Open(path, rate, AbstractCom::PARITY_NONE, stopBits, false, false);
    };
    const u32 rates[2] = {115200, 9600};

    // Both at the same instant, many times.
    PtyPeer echo(Upper);
    for (int trial = 0; trial < 64; ++trial) {
        LinuxCOM ports[2];
        u32 results[2] = {};
        std::atomic<int> waiting{2};
        std::thread threads[2];
        for (int i = 0; i < 2; ++i) {
            threads[i] = std::thread([&, i] {
                --waiting;
                while (waiting.load() > 0) {
                }
                results[i] = open(ports[i], echo.SlavePath(), rates[i]);
            });
        }
        for (std::thread& t : threads) t.join();
        const int holder = results[0] == 0 ? 0 : 1;
        if (results[holder] != 0 || results[1 - holder] != qvlerr::TOOL_CONNECT) return 1;
        if (ports[1 - holder].IsOpen()) return 2;
        termios line;
        if (tcgetattr(echo.SlaveFd(), &line) != 0 || cfgetospeed(&line) != (holder == 0 ? B115200 : B9600)) return 3;
        for (u8 n = 0; n < 4; ++n) {
            std::vector<u8> bytes(32);
            std::iota(bytes.begin(), bytes.end(), static_cast<u8>(n * 32));
            std::vector<u8> reply(bytes.size());
            if (ports[holder].Send(32, bytes.data()) != 0 || ports[holder].Recv(32, reply.data()) != 0) return 4;
            if (reply != Upper(bytes)) return 4;
        }
    }

    // One later, while the holder's input waits to be read.
    const std::string capabilities = ThreadCapabilities();
    PtyPeer peer;
    LinuxCOM holder;
    LinuxCOM other;
    if (open(holder, peer.SlavePath(), rates[0]) != 0) return 5;
    std::vector<u8> unread(64);
    std::iota(unread.begin(), unread.end(), 1);
    peer.Write(unread);
    int queued = 0;
    for (int i = 0; i < 100 && queued < 64; ++i) {
        std::this_thread::sleep_for(10ms);
        ioctl(peer.SlaveFd(), FIONREAD, &queued);
    }
    if (queued != 64) return 6;
    termios before;
    tcgetattr(peer.SlaveFd(), &before);
    if (open(other, peer.SlavePath(), rates[1]) != qvlerr::TOOL_CONNECT || other.IsOpen()) return 7;
    if (GetResultInternalMessage() != peer.SlavePath() + ": " + std::strerror(EBUSY)) return 8;
    termios after;
    tcgetattr(peer.SlaveFd(), &after);
    ioctl(peer.SlaveFd(), FIONREAD, &queued);
    if (queued != 64 || cfgetospeed(&after) != cfgetospeed(&before) || after.c_cflag != before.c_cflag) return 9;
    std::vector<u8> got(unread.size());
    if (holder.Recv(64, got.data()) != 0 || got != unread) return 10;
    holder.Close();
    if (open(other, peer.SlavePath(), rates[1]) != 0) return 11;
    // An administrator's open sets the capability that passes exclusive use aside for the open only.
    if (ThreadCapabilities() != capabilities) return 12;
    return 0;
}

// Starts the work in a child process of root or of an ordinary user (nobody
// where the suite runs as root, else the suite's own user); the child exits
// with what the work returns, or with 20 when it could not become that user.
pid_t StartAs(bool root, const std::function<int()>& work)
{
    const pid_t child = fork();
    if (child != 0) return child;
    if (!root && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(20);
    _exit(work());
}

// The exit status of a child, or -1 when it did not exit.
int ExitStatus(pid_t child)
{
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Root where the suite runs as root, and an ordinary user.
std::vector<bool> Users()
{
    if (geteuid() == 0) return {true, false};
    return {false};
}

TEST(LinuxComTest, APortServesOneSessionForEveryUserAtAnyTiming)
{
    // Exclusive use of the terminal alone binds no administrator, so the
    // check runs as root where the suite does, and as an ordinary user.
    for (const bool root : Users()) {
        SCOPED_TRACE(root ? "root" : "ordinary user");
        // 1 not exactly one open at the same instant, 2 the refused port open, 3 the holder's line set up again,
        // 4 the holder's exchanges not its own, 5 no open, 6 the waiting input never arrived, 7 a later open not
        // refused, 8 its detail, 9 the waiting input or the line touched, 10 the input not whole, 11 not released
        // by close, 12 the thread's capabilities changed, 20 no ordinary user.
        EXPECT_EQ(ExitStatus(StartAs(root, ClaimOnePort)), 0);
    }
}

// A session that a signal ended while it held the port, with no close and no
// handler of its own, leaves the port to the next session, whoever held it
// and whoever opens it next; that one is then the only one again.
TEST(LinuxComTest, APortWhoseHolderASignalEndedServesTheNextSessionOfAnyUser)
{
    PtyPeer peer;
    // The line is root's when the suite runs as root; every user may open it.
    ASSERT_EQ(fchmod(peer.SlaveFd(), 0666), 0);
    const auto open = [&](LinuxCOM& port) {
        return port.Open(peer.SlavePath(), 115200, AbstractCom::PARITY_NONE, AbstractCom::STOPBITS_ONE, false, false);
    };
    for (const int sig : {SIGKILL, SIGINT, SIGTERM}) {
        for (const bool holderIsRoot : Users()) {
            for (const bool nextIsRoot : Users()) {
                SCOPED_TRACE(std::string(strsignal(sig)) + (holderIsRoot ? ", held by root" : ", held by a user") +
                             (nextIsRoot ? ", opened by root" : ", opened by a user"));
                int ready[2];
                ASSERT_EQ(pipe(ready), 0);
                const pid_t holder = StartAs(holderIsRoot, [&]() -> int {
                    std::signal(sig, SIG_DFL);
                    LinuxCOM port;
                    const char held = open(port) == 0 ? 1 : 0;
                    if (write(ready[1], &held, 1) != 1) return 1;
                    for (;;) pause();
                });
                ASSERT_GT(holder, 0);
                close(ready[1]);
                char held = 0;
                const ssize_t n = read(ready[0], &held, 1);
                close(ready[0]);
                ASSERT_EQ(kill(holder, sig), 0);
                int status = 0;
                ASSERT_EQ(waitpid(holder, &status, 0), holder);
                ASSERT_TRUE(n == 1 && held == 1) << "the holder did not open the port";
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;

                // 1 the port still busy, 2 a second session let in beside the next one.
                EXPECT_EQ(ExitStatus(StartAs(nextIsRoot, [&] {
                              LinuxCOM next, second;
                              if (open(next) != 0) return 1;
                              return open(second) == qvlerr::TOOL_CONNECT ? 0 : 2;
                          })),
                          0);
            }
        }
    }
}

TEST(LinuxComTest, NamesRelativeToDevOpenThePortThere)
{
    PtyPeer peer(Upper);
    const std::string path = peer.SlavePath();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u);
    const std::string name = path.substr(5);

    Driver_COM link(3);
    ASSERT_EQ(link.Open(name.c_str(), 1, 0), 0u);
    tag_QVL_CommStatus status;
    ASSERT_EQ(link.GetCommStatus(&status), 0u);
    EXPECT_EQ(std::string(status.name), name);
    ASSERT_EQ(link.EnableCommPort(true), 0u);
    const u8 request[] = {0x42};
    u8 reply[1] = {};
    ASSERT_EQ(link.SendRecv(request, 1, reply, 1), 0u);
    EXPECT_EQ(reply[0], 0xBD);
}

TEST(LinuxComTest, ListingKeepsSerialNamesSortedByByte)
{
    const auto folder = std::filesystem::temp_directory_path() / ("ports-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const char* name : {"ttyUSB1", "ttyS0", "console", "ttyUSB0", "ttyACM0", "ttyS10", "ttyS2", "TTYS3",
                             "ttyAMA0", "ttymxc1", "tty.usbserial", "tty1", "xttyS0"}) {
        std::ofstream((folder / name).string());
    }

    tag_QVL_CommListInfo records[16];
    std::memset(records, 0xCC, sizeof(records));
    ASSERT_EQ(LinuxCOM::ListPorts(folder.string(), 3, records), 3u);
    EXPECT_STREQ(records[0].name, "tty.usbserial");
    EXPECT_STREQ(records[1].name, "ttyACM0");
    EXPECT_STREQ(records[2].name, "ttyAMA0");
    EXPECT_EQ(static_cast<u8>(records[3].name[0]), 0xCC);  // nothing past the maximum
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].name[63], 0);
        EXPECT_EQ(records[i].available, 1);
        EXPECT_EQ(u32{records[i].reserved}, 0u);
        for (char ch : records[i].description) EXPECT_EQ(ch, 0);
    }

    ASSERT_EQ(LinuxCOM::ListPorts(folder.string(), 16, records), 9u);
    std::vector<std::string> names;
    for (int i = 0; i < 9; ++i) names.emplace_back(records[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"tty.usbserial", "ttyACM0", "ttyAMA0", "ttyS0", "ttyS10", "ttyS2",
                                               "ttyUSB0", "ttyUSB1", "ttymxc1"}));

    EXPECT_EQ(LinuxCOM::ListPorts((folder / "absent").string(), 16, records), 0u);
    std::filesystem::remove_all(folder);
}

}  // namespace
