#include "link/platform/posix/LinuxCOM.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "api/core/Result.h"
#include "api/core/TimeSource.h"
#include "api/core/Utility.h"

namespace {

constexpr const char* PORT_FOLDER = "/dev/";
constexpr u32 SEND_BLOCK = 2048;
constexpr u64 POLL_SLICE_MS = 100;
constexpr const char* PORT_PREFIXES[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "ttymxc", "tty.usb"};

bool GetTermiosSpeed(u32 rate, speed_t& speed)
{
    switch (rate) {
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    case 460800: speed = B460800; return true;
    case 500000: speed = B500000; return true;
    case 576000: speed = B576000; return true;
    case 921600: speed = B921600; return true;
    case 1000000: speed = B1000000; return true;
    case 1152000: speed = B1152000; return true;
    case 1500000: speed = B1500000; return true;
    case 2000000: speed = B2000000; return true;
    case 2500000: speed = B2500000; return true;
    case 3000000: speed = B3000000; return true;
    case 3500000: speed = B3500000; return true;
    case 4000000: speed = B4000000; return true;
    default: return false;
    }
}

void ApplyParity(termios& settings, AbstractCom::eParity parity)
{
    settings.c_cflag &= ~(PARENB | PARODD);
    if (parity == AbstractCom::PARITY_ODD) settings.c_cflag |= PARENB | PARODD;
    if (parity == AbstractCom::PARITY_EVEN) settings.c_cflag |= PARENB;
}

#if defined(__linux__)
// Exclusive use of a terminal binds only a process without the
// administrator's capability, and the terminal driver raises DTR and RTS at
// every open it lets through. The calling thread sets the capability aside
// for the open, so that a port another session holds refuses the open before
// its lines move.
class AdministrationSetAside {
public:
    AdministrationSetAside()
    {
        if (syscall(SYS_capget, &header_, kept_) != 0) return;
        __user_cap_data_struct lowered[2] = {kept_[0], kept_[1]};
        lowered[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective &= ~CAP_TO_MASK(CAP_SYS_ADMIN);
        setAside_ = (kept_[CAP_TO_INDEX(CAP_SYS_ADMIN)].effective & CAP_TO_MASK(CAP_SYS_ADMIN)) != 0 &&
                    syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~AdministrationSetAside()
    {
        const int error = errno;  // the open's
        if (setAside_) syscall(SYS_capset, &header_, kept_);
        errno = error;
    }
    AdministrationSetAside(const AdministrationSetAside&) = delete;
    AdministrationSetAside& operator=(const AdministrationSetAside&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct kept_[2] = {};
    bool setAside_ = false;
};
#else
struct AdministrationSetAside {};
#endif

int OpenPort(const std::string& path)
{
    AdministrationSetAside unprivileged;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The advisory lock of one session per port; 0, or why the port is not
// taken: a port held by another session is busy, as exclusive use reports
// it to an ordinary user.
int TakePort(int fd)
{
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return EBUSY;
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Exclusive use keeps a second open off a terminal whose driver raises the
// modem lines at every open it lets through. A terminal without modem lines
// (a pseudo-terminal) has no lines to keep, and it would keep the flag after
// a holder that a signal ended, for as long as its other end stays open, so
// that no ordinary user could open it again: there the port's lock, which
// ends with its process, is the one-session rule alone.
bool AskExclusiveUse(int fd)
{
    int lines = 0;
    if (ioctl(fd, TIOCMGET, &lines) != 0) return true;
    return ioctl(fd, TIOCEXCL) == 0;
}

std::string ResolvePortPath(const std::string& port)
{
    if (port.empty() || port[0] == '/') return port;
    return PORT_FOLDER + port;
}

bool IsPortName(const std::string& name)
{
    return std::any_of(std::begin(PORT_PREFIXES), std::end(PORT_PREFIXES),
                       [&](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

}  // namespace

AbstractCom* CreatePlatformCom()
{
    return new LinuxCOM();
}

u32 AbstractCom::GetCommList(u32 maximum, tag_QVL_CommListInfo* records)
{
    return LinuxCOM::ListPorts(PORT_FOLDER, maximum, records);
}

LinuxCOM::LinuxCOM() : savedSettings_(std::make_unique<termios>()) {}

LinuxCOM::~LinuxCOM()
{
    ResultRecordingOff quiet;
    Close();
}

u32 LinuxCOM::Open(const std::string& port, u32 rate, eParity parity, eStopBits stopBits, bool rts, bool dtr)
{
    Close();
    const std::string path = ResolvePortPath(port);

    const int fd = OpenPort(path);
    if (fd < 0) {
        const int error = errno;
        return SetResult(error == ENOENT ? qvlerr::TOOL_NOT_FOUND : qvlerr::TOOL_CONNECT,
                         GetErrorNoMessage(path, error));
    }
    fd_ = fd;

    // Exclusive use of the terminal binds no privileged process and starts
    // only after an open, so a session first takes the port's lock, which
    // binds every session whatever its rights: one that finds the port held
    // leaves it, its settings, queued bytes and lines as the holder has them.
    int error = TakePort(fd_);
    if (error == 0 && (tcgetattr(fd_, savedSettings_.get()) != 0 || !AskExclusiveUse(fd_))) error = errno;
    if (error != 0) {
        ::close(fd_);
        fd_ = -1;
        return SetResult(qvlerr::TOOL_CONNECT, GetErrorNoMessage(path, error));
    }

    const int fileFlags = fcntl(fd_, F_GETFL);
    if (fileFlags < 0 || fcntl(fd_, F_SETFL, fileFlags & ~O_NONBLOCK) != 0 ||
        !_InitPort(rate, parity, stopBits, rts, dtr)) {
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
        return SetResult(qvlerr::TOOL_CONNECT);
    }

    ClearBuffer();
    Wait_ms(10);
    return SetResult(0);
}

bool LinuxCOM::_InitPort(u32 rate, eParity parity, eStopBits stopBits, bool rts, bool dtr)
{
    speed_t speed;
    if (!GetTermiosSpeed(rate, speed)) return false;

    termios settings{};
    settings.c_iflag = IGNBRK;
    settings.c_oflag = 0;
    settings.c_lflag = 0;
    settings.c_cflag = CS8 | CREAD | CLOCAL;
    if (stopBits == STOPBITS_TWO) settings.c_cflag |= CSTOPB;
    ApplyParity(settings, parity);
    // A read returns what has arrived, after at most half a second. Recv
    // reads only once poll reports bytes, so a short time-out still ends
    // near its own length.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 5;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return false;
    tcflush(fd_, TCIOFLUSH);
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) return false;

    // Ports without modem lines still carry bytes, so a refusal here is not
    // an open failure; a reset through them reports it.
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) == 0) {
        lines &= ~(TIOCM_RTS | TIOCM_DTR);
        if (rts) lines |= TIOCM_RTS;
        if (dtr) lines |= TIOCM_DTR;
        ioctl(fd_, TIOCMSET, &lines);
    }
    return true;
}

void LinuxCOM::Close()
{
    if (fd_ < 0) return;
    ClearBuffer();
    tcsetattr(fd_, TCSANOW, savedSettings_.get());
    ioctl(fd_, TIOCNXCL);
    // Released here, not by the close: a child forked meanwhile shares the
    // descriptor and would hold the port on.
    flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

bool LinuxCOM::IsOpen()
{
    return fd_ >= 0;
}

void LinuxCOM::ClearBuffer()
{
    if (fd_ >= 0) tcflush(fd_, TCIOFLUSH);
    Wait_ms(2);
}

void LinuxCOM::DiscardInput()
{
    if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

void LinuxCOM::DiscardInputFor(u32 milliseconds)
{
    if (fd_ < 0) return;
    const u64 start = SteadyClockMs();
    u8 sink[256];
    for (u64 elapsed = 0; elapsed < milliseconds; elapsed = SteadyClockMs() - start) {
        pollfd ready{fd_, POLLIN, 0};
        const int events = ::poll(&ready, 1, static_cast<int>(std::min<u64>(milliseconds - elapsed, POLL_SLICE_MS)));
        if (events < 0 && errno != EINTR) return;
        if (events > 0) {
            // Nothing to read from a readable line: it was hung up.
            const ssize_t n = ::read(fd_, sink, sizeof(sink));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
        }
    }
}

void LinuxCOM::SetTimeout(u32 milliseconds)
{
    timeoutMs_ = milliseconds;
}

u32 LinuxCOM::GetTimeout()
{
    return timeoutMs_;
}

bool LinuxCOM::SetBaudrate(u32 rate)
{
    speed_t speed;
    if (!GetTermiosSpeed(rate, speed)) return false;
    termios settings;
    if (tcgetattr(fd_, &settings) != 0) return false;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return false;
    return tcsetattr(fd_, TCSANOW, &settings) == 0;
}

bool LinuxCOM::SetParity(eParity parity)
{
    termios settings;
    if (tcgetattr(fd_, &settings) != 0) return false;
    ApplyParity(settings, parity);
    return tcsetattr(fd_, TCSANOW, &settings) == 0;
}

void LinuxCOM::SetDataWait(u32 microseconds)
{
    dataWaitUs_ = microseconds;
}

bool LinuxCOM::SetModemLine(int line, bool asserted)
{
    int lines = 0;
    if (ioctl(fd_, TIOCMGET, &lines) != 0) return false;
    if (asserted) {
        lines |= line;
    } else {
        lines &= ~line;
    }
    return ioctl(fd_, TIOCMSET, &lines) == 0;
}

bool LinuxCOM::SetRTS(bool asserted)
{
    return SetModemLine(TIOCM_RTS, asserted);
}

bool LinuxCOM::SetDTR(bool asserted)
{
    return SetModemLine(TIOCM_DTR, asserted);
}

bool LinuxCOM::SetBreak(bool on)
{
    return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0;
}

u32 LinuxCOM::Send(u32 length, const u8* bytes)
{
    SetResult(0);
    u32 sent = 0;
    while (sent < length) {
        // With a data wait every byte is its own write, which paces slow boot firmware.
        const u32 chunk = dataWaitUs_ != 0 ? 1 : std::min(length - sent, SEND_BLOCK);
        const ssize_t n = ::write(fd_, bytes + sent, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            return SetResult(qvlerr::TOOL_COMMUNICATION, GetErrorNoMessage("write", error));
        }
        sent += static_cast<u32>(n);
        if (dataWaitUs_ != 0) Wait_us(dataWaitUs_);
    }
    return 0;
}

u32 LinuxCOM::Recv(u32 length, u8* buffer)
{
    SetResult(0);
    const u64 timeout = timeoutMs_;
    const u64 start = SteadyClockMs();
    u32 received = 0;
    while (received < length) {
        // Waits in slices, so a clock that tests move still ends the wait.
        const u64 elapsed = SteadyClockMs() - start;
        const int slice = elapsed < timeout ? static_cast<int>(std::min<u64>(timeout - elapsed, POLL_SLICE_MS)) : 1;
        pollfd ready{fd_, POLLIN, 0};
        const int events = ::poll(&ready, 1, slice);
        if (events < 0 && errno != EINTR) {
            return SetResult(qvlerr::TOOL_COMMUNICATION, GetErrorNoMessage("poll", errno));
        }
        if (events > 0) {
            const ssize_t n = ::read(fd_, buffer + received, length - received);
            if (n < 0 && errno != EINTR && errno != EAGAIN) {
                return SetResult(qvlerr::TOOL_COMMUNICATION, GetErrorNoMessage("read", errno));
            }
            if (n > 0) received += static_cast<u32>(n);
        }
        // The time-out holds even for a read that completed the data.
        if (SteadyClockMs() - start > timeout) return SetResult(qvlerr::TIMEOUT);
    }
    return 0;
}

u32 LinuxCOM::ListPorts(const std::string& folder, u32 maximum, tag_QVL_CommListInfo* records)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (IsPortName(entry->d_name)) names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());

    const u32 count = records == nullptr ? 0 : std::min<u64>(maximum, names.size());
    for (u32 i = 0; i < count; ++i) {
        tag_QVL_CommListInfo& record = records[i];
        std::memset(&record, 0, sizeof(record));
        string_CopyTo(names[i], record.name, sizeof(record.name), true);
        record.available = 1;
    }
    return count;
}
