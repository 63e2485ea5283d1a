#pragma once

// A scripted stand-in for the system calls of the Windows USB links: present
// devices with their interface and setup classes, fake handles, a call log,
// per-device answers to reads, writes, device-control codes and WinUSB pipe
// calls, and the way each transfer completes. The in-use semaphore is the
// system's own, so markers behave as between real processes.
//
// As on Windows, the transfers a thread started and that are still running
// end aborted when that thread ends, and CancelIo cancels only what the
// calling thread started on the handle; CancelIoEx and WinUsb_AbortPipe
// cancel what any thread started. With a completion latency, a host
// controller's time, an overlapped transfer ends no earlier than that long
// after its call, and a read takes the device's next answer only then. The
// stand-in has no thread of its own: what has fallen due ends, in the order
// of the calls and as a host controller would have ended it by then, when
// the caller waits for or asks after a transfer still running, when a
// transfer starts and when the device answers. A look at a record sees what
// had ended by the caller's last such call, which is never more than the
// system would show.
#include "windows/link/UsbSystem.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/core/Types.h"

class FakeUsbSystem;

// How a transfer ends.
enum class Completion {
    AT_ONCE,       // the call itself completes it
    PENDING,       // the call returns pending; the wait finds it done (a read is done at once)
    NEVER,         // pending, and never signalled: the wait runs into its time-out
    FAILS,         // the call fails at once with the error given
    PENDING_FAILS  // pending, signalled, and the result fetch reports the error given
};

// What a device answers on one channel, one transfer at a time. For reads the
// bytes are the data; for writes `count` overrides the number of bytes taken.
struct FakeTransfer {
    std::vector<u8> bytes;
    Completion completion = Completion::AT_ONCE;
    DWORD error = ERROR_GEN_FAILURE;
    long count = -1;
};

// Channels name where a transfer goes: a WinUSB pipe, a device-control code
// (on the device or one of its pipe files), or plain reads and writes of the
// device or a pipe file.
std::string PipeChannel(UCHAR pipe);
std::string ControlChannel(DWORD code, const std::string& file = "");
std::string FileChannel(const std::string& file = "");

class FakeUsbDevice {
public:
    FakeUsbDevice(std::string path, const GUID& interfaceClass, const GUID& setupClass);

    // Answers for the next transfers of the channel, in order. Once they are
    // used up, reads and device-control calls get the standing answer of the
    // channel (none: complete at once with no data) and writes are taken whole.
    void Queue(const std::string& channel, FakeTransfer transfer);
    void QueueRead(const std::string& channel, std::vector<u8> bytes, Completion completion = Completion::AT_ONCE);
    void SetStandingAnswer(const std::string& channel, FakeTransfer transfer);

    // Every buffer written to the channel (also device-control input), in order.
    const std::vector<std::vector<u8>>& Written(const std::string& channel) const;

    // Called with each write that completed successfully; it may queue replies.
    std::function<void(FakeUsbDevice&, const std::string& channel, const std::vector<u8>& data)> onWrite;

    std::string path;  // as device setup reports it
    GUID interfaceClass;
    GUID setupClass;
    bool refusesOpen = false;             // CreateFile of the path fails
    std::set<std::string> missingFiles;   // suffixes such as "\\PIPE00" that cannot be opened
    bool refusesWinUsb = false;           // WinUsb_Initialize fails
    // A device-control read that finds no answer for its code stays pending,
    // as a pipe read always does, until one is queued, which then ends it as
    // that answer says (at once for one that completes at once or pending; one
    // that fails to start fails as it ends). Without it such a read completes
    // at once with no data.
    bool controlReadsWaitForData = false;
    // A cancelled or aborted transfer runs on as if nothing had asked it to
    // end, as with a driver that does not honour cancellation.
    bool ignoresCancel = false;

private:
    friend class FakeUsbSystem;
    // The stand-in's lock, also taken by the tests' calls, as the threads
    // of the link under test take the device's answers.
    std::unique_lock<std::recursive_mutex> Lock() const;
    FakeTransfer Next(const std::string& channel, bool read);
    bool HasAnswer(const std::string& channel) const;

    // Told of each answer queued for a channel.
    std::function<void(const std::string& channel)> answered_;
    std::recursive_mutex* mutex_ = nullptr;

    std::map<std::string, std::deque<FakeTransfer>> queued_;
    std::map<std::string, FakeTransfer> standing_;
    std::map<std::string, std::vector<std::vector<u8>>> written_;
};

class FakeUsbSystem final : public UsbSystem {
public:
    static const GUID SETUP_CLASS_USB_DEVICE;  // WinUSB devices
    static const GUID SETUP_CLASS_MAKER;       // devices of the maker's kernel driver

    FakeUsbSystem();
    ~FakeUsbSystem() override;

    // A device path in the shape (and lower case) device setup reports.
    static std::string DevicePath(u16 vendorId, u16 productId, const std::string& serial);

    // A present device; the reference stays valid for the fake's lifetime.
    FakeUsbDevice& AddDevice(const std::string& path, const GUID& interfaceClass,
                             const GUID& setupClass = SETUP_CLASS_USB_DEVICE);

    // Device setup finds no device set at all.
    bool failClassDevs = false;
    // The detail call returns paths in this letter case (to show the caller upper-cases).
    bool lowerCasePaths = false;
    // Named semaphores cannot be created.
    bool failSemaphores = false;
    // Events cannot be created.
    bool failEvents = false;
    // Not 0: an overlapped read started while this many reads run fails at
    // once with ERROR_NO_SYSTEM_RESOURCES, as a system whose resources for
    // transfers are used up refuses one.
    size_t mostRunningReads = 0;
    // Called as each wait on an event begins, under the stand-in's lock.
    std::function<void()> onWait;

    // The call log: one line per call, such as "CreateFile <path> ...",
    // "DeviceIoControl <channel> in=8 out=8 overlapped=1", "WinUsbAbortPipe 01".
    const std::vector<std::string>& Log() const { return log_; }
    // The number of logged calls whose line starts with the text.
    size_t Count(const std::string& start) const;
    void ClearLog() { log_.clear(); }
    // Fake handles (files, events, device sets, WinUSB) still open, and
    // handles closed that were never open or already closed.
    size_t OpenHandles() const;
    size_t BadCloses() const { return badCloses_; }
    // The sizes the detail call was given, in order.
    const std::vector<DWORD>& DetailSizes() const { return detailSizes_; }
    // The time-outs the waits were given, in order.
    const std::vector<DWORD>& WaitTimeouts() const { return waitTimeouts_; }
    // Transfers started and not yet ended. A cancelled or aborted transfer
    // ends only once it is waited for, as a driver may end it late.
    size_t Outstanding() const;
    // Transfers that ended aborted because the thread that started them ended.
    size_t EndedWithTheirThread() const;
    // Reads refused for want of resources (mostRunningReads).
    size_t RefusedReads() const;
    // From now on an overlapped transfer ends no earlier than this long
    // after its call (0, the default: a read ends as soon as the device has
    // its answer). One started while another of its channel is still running
    // is queued behind it and may end as soon as that one, as a host
    // controller works through queued transfers back to back. A wait for a
    // transfer that nothing will end ends at once, as if its time had passed.
    void SetCompletionLatency(std::chrono::microseconds latency);
    // A loaded machine: a thread that waited for a transfer wakes this much
    // later than its end or its time-out.
    void SetWakeDelay(std::chrono::microseconds delay);

    HDEVINFO GetClassDevs(const GUID* interfaceClass, DWORD flags) override;
    BOOL EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* device) override;
    BOOL EnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* device, const GUID* interfaceClass, DWORD index,
                              SP_DEVICE_INTERFACE_DATA* interfaceData) override;
    BOOL GetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                  SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                  DWORD* requiredSize) override;
    BOOL DestroyDeviceInfoList(HDEVINFO set) override;

    HANDLE CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override;
    BOOL DeviceIoControl(HANDLE device, DWORD code, void* input, DWORD inputSize, void* output, DWORD outputSize,
                         DWORD* returned, OVERLAPPED* overlapped) override;
    BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
    BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
    BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* done, BOOL wait) override;
    BOOL CancelIo(HANDLE file) override;
    BOOL CancelIoEx(HANDLE file, OVERLAPPED* overlapped) override;
    BOOL CloseHandle(HANDLE handle) override;
    DWORD GetLastError() override;

    HANDLE CreateEvent(BOOL manualReset, BOOL signalled) override;
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
    HANDLE CreateSemaphore(const char* name, LONG initialCount, LONG maximumCount) override;

    BOOL WinUsbInitialize(HANDLE device, WINUSB_INTERFACE_HANDLE* usb) override;
    BOOL WinUsbFree(WINUSB_INTERFACE_HANDLE usb) override;
    BOOL WinUsbWritePipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, const UCHAR* data, ULONG size, ULONG* done,
                         OVERLAPPED* overlapped) override;
    BOOL WinUsbReadPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, UCHAR* buffer, ULONG size, ULONG* done,
                        OVERLAPPED* overlapped) override;
    BOOL WinUsbAbortPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe) override;
    BOOL WinUsbGetOverlappedResult(WINUSB_INTERFACE_HANDLE usb, OVERLAPPED* overlapped, DWORD* done,
                                   BOOL wait) override;

private:
    enum class Kind { DEVICE_SET, FILE, EVENT, WINUSB };
    struct Object {
        explicit Object(Kind objectKind) : kind(objectKind) {}
        Kind kind;
        GUID interfaceClass{};         // device set
        std::vector<size_t> devices;   // device set: indexes of its devices
        FakeUsbDevice* device = nullptr;  // file, WinUSB
        HANDLE startedOn = nullptr;       // WinUSB: the file it was started on, whose transfers are its own
        std::string file;              // file: suffix after the device path ("" for the device)
        bool overlapped = false;       // file opened for overlapped transfers
        bool manualReset = false;      // event
        bool signalled = false;        // event
        bool open = true;
    };
    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::string channel;
        HANDLE owner;          // the file or WinUSB handle that started it
        FakeTransfer transfer;
        bool read;
        u8* buffer;
        DWORD size;            // bytes asked for or given
        std::vector<u8> data;  // bytes written
        FakeUsbDevice* device;
        bool cancelled = false;   // aborted or cancelled, and not yet waited for
        bool awaitsData = false;  // a read that takes the device's next answer once it has one and is due
        unsigned long long order = 0;  // of the calls
        Clock::time_point due;         // no end before
        DWORD thread = 0;              // that started it
    };

    // Whether the transfer ends at all, unless it is cancelled: one that
    // waits for an answer ends once it has one.
    bool WillEnd(const Pending& pending) const;
    HANDLE NewHandle(Object object);
    Object* Find(HANDLE handle, Kind kind);
    BOOL Fail(DWORD error);
    // Starts one transfer on the channel of a file or WinUSB handle.
    BOOL Transfer(HANDLE owner, FakeUsbDevice& device, const std::string& channel, const void* input,
                  DWORD inputSize, u8* output, DWORD outputSize, DWORD* done, OVERLAPPED* overlapped);
    // Ends a transfer with its data; false when it ends with the error.
    bool Complete(Pending& pending, DWORD& count);
    void Finish(OVERLAPPED* overlapped, DWORD status, DWORD count);
    void Signal(HANDLE event);
    // Asks the transfers to end; each ends, aborted, when it is waited for.
    // Returns how many were asked.
    size_t Cancel(const std::function<bool(const Pending&)>& which);
    // Whether the transfer was started on the file, directly or through WinUSB.
    bool IssuedOn(const Pending& pending, HANDLE file) const;
    size_t RunningReads() const;
    // Ends the transfers of a handle that closes, aborted.
    void Drop(const std::function<bool(const Pending&)>& which);
    // Ends a transfer: aborted when it was cancelled, else as scripted.
    void End(std::map<OVERLAPPED*, Pending>::iterator pending);
    // Gives the due reads that await data the device's answers, in the order
    // of their calls, and ends the due transfers that end by themselves.
    void Advance();
    // One pass of it over the transfers in the order of their calls; false
    // when nothing moved.
    bool Pass(Clock::time_point now);
    // Waits for the transfer to end, up to the deadline; false when it has not.
    bool AwaitEnd(std::unique_lock<std::recursive_mutex>& lock, OVERLAPPED* overlapped, Clock::time_point deadline);
    BOOL OverlappedResult(std::unique_lock<std::recursive_mutex>& lock, OVERLAPPED* overlapped, DWORD* done,
                          BOOL wait);
    // Ends aborted what the ending thread started and is still running.
    void ThreadEnded(DWORD thread);
    static void WINAPI OnThreadEnd(void* marked);

    std::vector<std::unique_ptr<FakeUsbDevice>> devices_;
    std::map<HANDLE, Object> objects_;
    std::map<OVERLAPPED*, Pending> pending_;
    std::set<HANDLE> semaphores_;
    std::vector<std::string> log_;
    std::vector<DWORD> detailSizes_;
    std::vector<DWORD> waitTimeouts_;
    uintptr_t nextHandle_ = 0x40000000;
    size_t badCloses_ = 0;
    unsigned long long calls_ = 0;
    size_t endedWithTheirThread_ = 0;
    size_t refusedReads_ = 0;
    std::chrono::microseconds latency_{0};
    std::chrono::microseconds wakeDelay_{0};
    bool advancing_ = false;
    bool again_ = false;
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
};
