/*
 * Simulates the Win32, device setup and WinUSB calls of a USB link, with answers scripted by the
 * test in place of a device. A caller lists devices, opens a path for a handle, starts transfers
 * on it and asks or waits for their ends. Transfer either ends a transfer within the call or parks
 * it in pending_ under its OVERLAPPED, from where Advance, AwaitEnd or Drop takes it out again. No
 * thread works in the background: a parked transfer moves on only when a call, or a newly queued
 * answer, looks at it. Handles, devices, log and parked transfers share one recursive mutex, which
 * callbacks into this code may take again.
 */
#include "fakes/winusb/FakeUsbSystem.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace {

std::string Upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, so a char above 127 has to pass
    // through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Format(const char* format, ...)
{
    // A longer text is cut to 511 characters, so the log line of a very long path loses its end.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// Rests on ControlChannel starting its names with "ioctl", which "pipe 81" and "file" do not.
// Control channels differ in three ways: a read without an answer does not wait by default, their
// reads are recorded as written, and answer bytes beyond the buffer are dropped.
bool IsControl(const std::string& channel)
{
    return channel.compare(0, 5, "ioctl") == 0;
}

// The system's last error is the calling thread's.
thread_local DWORD tls_lastError = 0;

// The stand-ins in use, told when a thread that started transfers ends;
// never destroyed, as a thread may end after the program's statics.
std::mutex& LiveMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::set<FakeUsbSystem*>& Live()
{
    static auto* live = new std::set<FakeUsbSystem*>;
    return *live;
}

}  // namespace

std::string PipeChannel(UCHAR pipe)
{
    // Pipe 0x81 becomes "pipe 81", pipe 2 "pipe 02"; a test has to queue under exactly this name.
    return Format("pipe %02X", pipe);
}

std::string ControlChannel(DWORD code, const std::string& file)
{
    // Code 0x1234 on the file "\pipe00" becomes "ioctl 00001234 \PIPE00". The file goes to upper
    // case because CreateFile keeps it so; otherwise a test's spelling would name another channel.
    return Format("ioctl %08lX", static_cast<unsigned long>(code)) + (file.empty() ? "" : " " + Upper(file));
}

std::string FileChannel(const std::string& file)
{
    return file.empty() ? "file" : "file " + Upper(file);
}

// {88BAE032-5A81-49F0-BC3D-A4FF138216D6}, the class WinUSB devices are installed in.
const GUID FakeUsbSystem::SETUP_CLASS_USB_DEVICE = {
    0x88bae032, 0x5a81, 0x49f0, {0xbc, 0x3d, 0xa4, 0xff, 0x13, 0x82, 0x16, 0xd6}};
const GUID FakeUsbSystem::SETUP_CLASS_MAKER = {0x3a0c5d11, 0x7e42, 0x4b19, {0x9f, 0x60, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}};

FakeUsbDevice::FakeUsbDevice(std::string devicePath, const GUID& deviceInterfaceClass, const GUID& deviceSetupClass)
    : path(std::move(devicePath)), interfaceClass(deviceInterfaceClass), setupClass(deviceSetupClass)
{
}

std::unique_lock<std::recursive_mutex> FakeUsbDevice::Lock() const
{
    // A device that AddDevice has not attached to a system has no mutex; the lock returned then
    // owns nothing and the caller goes on unlocked.
    return mutex_ != nullptr ? std::unique_lock<std::recursive_mutex>(*mutex_) : std::unique_lock<std::recursive_mutex>();
}

void FakeUsbDevice::Queue(const std::string& channel, FakeTransfer transfer)
{
    // Still held when answered_ runs, which locks the same mutex again: this works only because
    // the mutex is recursive. A read already waiting on the channel may end before this call
    // returns.
    const auto lock = Lock();
    queued_[channel].push_back(std::move(transfer));
    if (answered_) answered_(channel);
}

void FakeUsbDevice::QueueRead(const std::string& channel, std::vector<u8> bytes, Completion completion)
{
    FakeTransfer transfer;
    transfer.bytes = std::move(bytes);
    transfer.completion = completion;
    Queue(channel, std::move(transfer));
}

void FakeUsbDevice::SetStandingAnswer(const std::string& channel, FakeTransfer transfer)
{
    const auto lock = Lock();
    // Replaces the standing answer set before. Unlike a queued one it is not used up, and it
    // serves only while the channel's queue is empty.
    standing_[channel] = std::move(transfer);
    if (answered_) answered_(channel);
}

// A known channel gives its live record, which grows with later transfers. An unknown one gives a
// shared empty list that stays empty, so ask again after the channel's first transfer.
const std::vector<std::vector<u8>>& FakeUsbDevice::Written(const std::string& channel) const
{
    static const std::vector<std::vector<u8>> none;
    const auto lock = Lock();
    auto found = written_.find(channel);
    return found == written_.end() ? none : found->second;
}

FakeTransfer FakeUsbDevice::Next(const std::string& channel, bool read)
{
    // Creates an empty queue for a new channel and leaves emptied ones in the map, which is why
    // HasAnswer also tests for emptiness.
    std::deque<FakeTransfer>& queue = queued_[channel];
    if (!queue.empty()) {
        FakeTransfer transfer = std::move(queue.front());
        queue.pop_front();
        return transfer;
    }
    auto standing = standing_.find(channel);
    if (standing != standing_.end()) return standing->second;
    FakeTransfer transfer;
    // A pipe with nothing to read keeps its reader waiting.
    if (read && !IsControl(channel)) transfer.completion = Completion::NEVER;
    return transfer;
}

// Looks without taking anything, so that a waiting read can be judged before it claims an answer
// through Next.
bool FakeUsbDevice::HasAnswer(const std::string& channel) const
{
    auto queue = queued_.find(channel);
    return (queue != queued_.end() && !queue->second.empty()) || standing_.count(channel) != 0;
}

FakeUsbSystem::FakeUsbSystem()
{
    // From here on OnThreadEnd finds this system and can abort the transfers of ending threads.
    std::lock_guard<std::mutex> registered(LiveMutex());
    Live().insert(this);
}

std::string FakeUsbSystem::DevicePath(u16 vendorId, u16 productId, const std::string& serial)
{
    return Format("\\\\?\\usb#vid_%04x&pid_%04x#%s#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", vendorId, productId,
                  Lower(serial).c_str());
}

FakeUsbSystem::~FakeUsbSystem()
{
    {
        // OnThreadEnd holds this mutex for its whole loop, so once the entry is erased no ending
        // thread still uses this system. That loop takes LiveMutex first and mutex_ second; taking
        // LiveMutex while holding mutex_ could deadlock.
        std::lock_guard<std::mutex> registered(LiveMutex());
        Live().erase(this);
    }
    // Markers left open would make later tests see their devices in use.
    for (HANDLE semaphore : semaphores_) ::CloseHandle(semaphore);
}

FakeUsbDevice& FakeUsbSystem::AddDevice(const std::string& path, const GUID& interfaceClass, const GUID& setupClass)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Each device is allocated on its own, so its address stays the same as the list grows. The
    // returned reference and the pointers in handles and parked transfers depend on that.
    devices_.push_back(std::make_unique<FakeUsbDevice>(path, interfaceClass, setupClass));
    FakeUsbDevice& device = *devices_.back();
    device.mutex_ = &mutex_;
    // Runs for each answer queued on the device: ends the reads that can now end, then wakes the
    // waiting threads, which judge their transfer afresh in AwaitEnd.
    device.answered_ = [this](const std::string&) {
        std::lock_guard<std::recursive_mutex> locked(mutex_);
        Advance();
        changed_.notify_all();
    };
    return device;
}

void FakeUsbSystem::SetCompletionLatency(std::chrono::microseconds latency)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A transfer gets its due time when it starts, so those already parked keep theirs.
    latency_ = latency;
}

void FakeUsbSystem::SetWakeDelay(std::chrono::microseconds delay)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    wakeDelay_ = delay;
}

// Compares beginnings only: Count("CancelIo") also counts the lines of CancelIoEx.
size_t FakeUsbSystem::Count(const std::string& start) const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
        return line.compare(0, start.size(), start) == 0;
    }));
}

size_t FakeUsbSystem::OpenHandles() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A closed semaphore leaves its set, while other closed objects stay in objects_ with open
    // cleared and have to be left out of the count.
    size_t open = semaphores_.size();
    for (const auto& entry : objects_) open += entry.second.open ? 1 : 0;
    return open;
}

size_t FakeUsbSystem::Outstanding() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return pending_.size();
}

// Takes no lock itself; Transfer calls it with mutex_ held. A cancelled read counts until it has
// ended.
size_t FakeUsbSystem::RunningReads() const
{
    return static_cast<size_t>(std::count_if(pending_.begin(), pending_.end(),
                                             [](const auto& entry) { return entry.second.read; }));
}

size_t FakeUsbSystem::RefusedReads() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return refusedReads_;
}

size_t FakeUsbSystem::EndedWithTheirThread() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return endedWithTheirThread_;
}

HANDLE FakeUsbSystem::NewHandle(Object object)
{
    HANDLE handle = reinterpret_cast<HANDLE>(nextHandle_);
    // Numbers are not used twice within a system and closed objects stay in the map, so a stale
    // handle is recognised as closed instead of reaching a newer object.
    nextHandle_ += 4;
    objects_.emplace(handle, std::move(object));
    return handle;
}

// Null for an unknown handle, a closed one and one of another kind, so a WinUSB handle given to
// ReadFile fails like a closed one. The caller holds mutex_.
FakeUsbSystem::Object* FakeUsbSystem::Find(HANDLE handle, Kind kind)
{
    auto found = objects_.find(handle);
    if (found == objects_.end() || !found->second.open || found->second.kind != kind) return nullptr;
    return &found->second;
}

// Sets the error of the calling thread only and returns FALSE, so that a call can fail in one
// statement. Transfer also reports ERROR_IO_PENDING this way, which is no failure.
BOOL FakeUsbSystem::Fail(DWORD error)
{
    tls_lastError = error;
    return FALSE;
}

HDEVINFO FakeUsbSystem::GetClassDevs(const GUID* interfaceClass, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("GetClassDevs flags=%lX", static_cast<unsigned long>(flags)));
    if (failClassDevs || interfaceClass == nullptr) {
        tls_lastError = ERROR_INVALID_PARAMETER;
        // Failure is INVALID_HANDLE_VALUE here, as with the system's call, and not null. The flags
        // are only logged and do not narrow the set.
        return INVALID_HANDLE_VALUE;
    }
    Object set{Kind::DEVICE_SET};
    set.interfaceClass = *interfaceClass;
    // The set keeps positions in devices_ as of now; a device added later shows up only in a new
    // set.
    for (size_t i = 0; i < devices_.size(); ++i) {
        if (IsEqualGUID(devices_[i]->interfaceClass, *interfaceClass)) set.devices.push_back(i);
    }
    return NewHandle(std::move(set));
}

BOOL FakeUsbSystem::EnumDeviceInfo(HDEVINFO setHandle, DWORD index, SP_DEVINFO_DATA* device)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("EnumDeviceInfo %lu", static_cast<unsigned long>(index)));
    Object* set = Find(setHandle, Kind::DEVICE_SET);
    if (set == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // As with the real call, the caller has to fill in cbSize beforehand.
    if (device == nullptr || device->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    // This error is how a caller's loop over growing indexes learns that it has seen every device.
    if (index >= set->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
    device->ClassGuid = devices_[set->devices[index]]->setupClass;
    device->DevInst = index + 1;
    // The position plus one, read back by EnumDeviceInterfaces: index 2 is stored as 3 and found
    // again as position 2.
    device->Reserved = index + 1;
    return TRUE;
}

BOOL FakeUsbSystem::EnumDeviceInterfaces(HDEVINFO setHandle, SP_DEVINFO_DATA* device, const GUID* interfaceClass,
                                         DWORD index, SP_DEVICE_INTERFACE_DATA* interfaceData)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("EnumDeviceInterfaces %lu", static_cast<unsigned long>(index)));
    Object* set = Find(setHandle, Kind::DEVICE_SET);
    if (set == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (interfaceData == nullptr || interfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // Another class than the set's is an empty list, not a misuse, so the caller's loop just ends.
    if (interfaceClass == nullptr || !IsEqualGUID(*interfaceClass, set->interfaceClass)) return Fail(ERROR_NO_MORE_ITEMS);
    // Each device has one interface of its class.
    size_t position = index;
    // With a device given, index counts that device's interfaces, of which only 0 exists; without
    // one it runs over the whole set.
    if (device != nullptr) {
        if (index != 0) return Fail(ERROR_NO_MORE_ITEMS);
        // A Reserved of 0, from a record never filled in, wraps to the largest number and is
        // caught by the range check below.
        position = device->Reserved - 1;
    }
    if (position >= set->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
    interfaceData->InterfaceClassGuid = *interfaceClass;
    interfaceData->Flags = SPINT_ACTIVE;
    // Again the position plus one, so that GetDeviceInterfaceDetail can tell a zeroed record from
    // the first device.
    interfaceData->Reserved = position + 1;
    return TRUE;
}

BOOL FakeUsbSystem::GetDeviceInterfaceDetail(HDEVINFO setHandle, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                             SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                             DWORD* requiredSize)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("GetDeviceInterfaceDetail size=%lu", static_cast<unsigned long>(detailSize)));
    // Recorded before any check, so refused calls and queries for the size are included.
    detailSizes_.push_back(detailSize);
    Object* set = Find(setHandle, Kind::DEVICE_SET);
    if (set == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (interfaceData == nullptr || interfaceData->Reserved == 0 || interfaceData->Reserved > set->devices.size())
        return Fail(ERROR_INVALID_PARAMETER);
    const std::string& reported = devices_[set->devices[interfaceData->Reserved - 1]]->path;
    const std::string path = lowerCasePaths ? Lower(reported) : reported;
    // Counted from the start of DevicePath and not from sizeof, which may include padding: a path
    // of 50 characters needs 4 + 50 + 1 = 55 bytes.
    const DWORD needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    // Set before the buffer is checked, since the usual first call passes no buffer and learns the
    // size from a call that fails.
    if (requiredSize != nullptr) *requiredSize = needed;
    if (detail == nullptr) return Fail(detailSize == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    // cbSize is the size of the fixed structure, not of the buffer allocated for the path; the
    // buffer's size comes in detailSize.
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return Fail(ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL FakeUsbSystem::DestroyDeviceInfoList(HDEVINFO setHandle)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back("DestroyDeviceInfoList");
    Object* set = Find(setHandle, Kind::DEVICE_SET);
    if (set == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // The entry stays, marked closed, so destroying the set a second time fails with
    // ERROR_INVALID_HANDLE.
    set->open = false;
    return TRUE;
}

HANDLE FakeUsbSystem::CreateFile(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string asked = path == nullptr ? std::string() : path;
    log_.push_back(Format("CreateFile %s access=%08lX share=%lX disposition=%lu flags=%08lX", asked.c_str(),
                          static_cast<unsigned long>(access), static_cast<unsigned long>(share),
                          static_cast<unsigned long>(disposition), static_cast<unsigned long>(flags)));
    // Paths are compared without regard to case, as Windows does. What follows the device's path
    // names a file on it: "\pipe00" after the path is kept as "\PIPE00".
    const std::string upper = Upper(asked);
    for (const auto& device : devices_) {
        const std::string devicePath = Upper(device->path);
        if (upper.compare(0, devicePath.size(), devicePath) != 0) continue;
        const std::string file = upper.substr(devicePath.size());
        // Without this a device whose path ends in "1" would also open for a path ending in "12".
        if (!file.empty() && file[0] != '\\') continue;
        // Leaves the loop for the ERROR_FILE_NOT_FOUND below. refusesOpen concerns only the device
        // itself, not its files; missingFiles is asked for the upper-case name with its leading
        // backslash.
        if ((file.empty() && device->refusesOpen) || device->missingFiles.count(file) != 0) break;
        Object object{Kind::FILE};
        object.device = device.get();
        object.file = file;
        object.overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
        return NewHandle(std::move(object));
    }
    tls_lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
}

BOOL FakeUsbSystem::DeviceIoControl(HANDLE handle, DWORD code, void* input, DWORD inputSize, void* output,
                                    DWORD outputSize, DWORD* returned, OVERLAPPED* overlapped)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Object* file = Find(handle, Kind::FILE);
    // Worked out before the handle is checked, so that a call on a bad handle is logged too,
    // without a file name.
    const std::string channel = ControlChannel(code, file != nullptr ? file->file : "");
    log_.push_back(Format("DeviceIoControl %s in=%lu out=%lu overlapped=%d", channel.c_str(),
                          static_cast<unsigned long>(inputSize), static_cast<unsigned long>(outputSize),
                          overlapped != nullptr ? 1 : 0));
    if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // Without its record a call on an overlapped handle has no defined end.
    if (file->overlapped && overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // An output buffer makes this a read in Transfer, and the input is recorded as written all the
    // same.
    return Transfer(handle, *file->device, channel, input, inputSize, static_cast<u8*>(output), outputSize, returned,
                    overlapped);
}

BOOL FakeUsbSystem::ReadFile(HANDLE handle, void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Object* file = Find(handle, Kind::FILE);
    const std::string channel = FileChannel(file != nullptr ? file->file : "");
    log_.push_back(Format("ReadFile %s %lu", channel.c_str(), static_cast<unsigned long>(size)));
    if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (file->overlapped && overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // No input and an output buffer mark a read; WriteFile passes the reverse.
    return Transfer(handle, *file->device, channel, nullptr, 0, static_cast<u8*>(buffer), size, done, overlapped);
}

BOOL FakeUsbSystem::WriteFile(HANDLE handle, const void* data, DWORD size, DWORD* done, OVERLAPPED* overlapped)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Object* file = Find(handle, Kind::FILE);
    const std::string channel = FileChannel(file != nullptr ? file->file : "");
    log_.push_back(Format("WriteFile %s %lu", channel.c_str(), static_cast<unsigned long>(size)));
    if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (file->overlapped && overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    return Transfer(handle, *file->device, channel, data, size, nullptr, 0, done, overlapped);
}

// Common path of the calls that move data, entered with mutex_ held. It settles whether the answer
// is taken now or once it is due, then either ends the transfer in the call or parks it and
// reports ERROR_IO_PENDING.
BOOL FakeUsbSystem::Transfer(HANDLE owner, FakeUsbDevice& device, const std::string& channel, const void* input,
                             DWORD inputSize, u8* output, DWORD outputSize, DWORD* done, OVERLAPPED* overlapped)
{
    // The output buffer alone decides the direction, so a read of 0 bytes is treated as a write of
    // none.
    const bool read = output != nullptr && outputSize > 0;
    std::vector<u8> data;
    if (input != nullptr && inputSize > 0) {
        const u8* bytes = static_cast<const u8*>(input);
        data.assign(bytes, bytes + inputSize);
    }
    // A read the device has nothing for yet waits for what is queued later;
    // with a latency, every read takes its answer only when it is due, and
    // after the reads started before it. One queued behind another of its
    // channel that the host controller still holds is due with it; what has
    // fallen due by now has ended, and is no longer ahead of it.
    Advance();
    // Refused before an answer is taken, so the refused read costs the test none of its queue. A
    // limit of 0 means no limit, and synchronous reads are not limited.
    if (read && overlapped != nullptr && mostRunningReads != 0 && RunningReads() >= mostRunningReads) {
        ++refusedReads_;
        return Fail(ERROR_NO_SYSTEM_RESOURCES);
    }
    // Recorded at the start, so a transfer that fails or is cancelled later is listed too. A
    // control read without input adds an empty entry.
    if (!read || IsControl(channel)) device.written_[channel].push_back(data);
    // With a latency of 100 us, a read started at 0 is due at 100; one started behind it on the
    // same channel at 30 is then also due at 100, not at 130.
    auto due = Clock::now() + latency_;
    unsigned long long queuedBehind = 0;
    bool earlierWaits = false;
    for (const auto& entry : pending_) {
        const Pending& other = entry.second;
        // A cancelled transfer no longer holds a place in its channel, so it neither delays this
        // one nor lends it its due time.
        if (other.device != &device || other.channel != channel || other.cancelled) continue;
        earlierWaits = earlierWaits || other.awaitsData;
        // pending_ is sorted by the address of the record, not by start, so the latest transfer
        // has to be sought by its order number.
        if (other.order > queuedBehind) {
            queuedBehind = other.order;
            due = other.due;
        }
    }
    // Such a read gets an empty transfer for now and claims its answer in Pass. Taking one here
    // would let it overtake an earlier read that still waits on the channel. Synchronous calls do
    // not wait this way.
    const bool awaitsData = read && overlapped != nullptr && (!IsControl(channel) || device.controlReadsWaitForData) &&
                            (latency_.count() != 0 || earlierWaits || !device.HasAnswer(channel));
    // Next removes a queued answer at this point, even if the transfer is then parked or fails.
    // The rising call number is the order that later keeps reads in line.
    Pending pending{channel, owner, awaitsData ? FakeTransfer{} : device.Next(channel, read), read, output,
                    outputSize, std::move(data), &device, false, awaitsData, ++calls_, due,
                    ::GetCurrentThreadId()};
    if (awaitsData) pending.transfer.completion = Completion::PENDING;
    if (done != nullptr) *done = 0;

    Completion completion = pending.transfer.completion;
    // Fails at its start: nothing is parked, and the caller's record and event are left untouched.
    if (completion == Completion::FAILS) return Fail(pending.transfer.error);
    if (overlapped == nullptr) {
        // A synchronous call waits for the end itself.
        if (completion == Completion::NEVER) return Fail(ERROR_SEM_TIMEOUT);
        if (completion == Completion::PENDING_FAILS) return Fail(pending.transfer.error);
        // Other answers meant to be pending also end within a synchronous call, since the caller
        // has no record to ask later.
        completion = Completion::AT_ONCE;
    }
    // Starting a transfer clears its event, as Windows does; a signal left from the last use would
    // end the next wait too early.
    if (overlapped != nullptr && overlapped->hEvent != nullptr) {
        Object* event = Find(overlapped->hEvent, Kind::EVENT);
        if (event != nullptr) event->signalled = false;
    }
    // A host controller takes its time: nothing it moves ends in the call.
    if (completion == Completion::AT_ONCE && (overlapped == nullptr || latency_.count() == 0)) {
        DWORD count = 0;
        Complete(pending, count);
        // The record is filled in and its event set even though the call returns TRUE, so a caller
        // that asks for the result all the same gets it.
        if (overlapped != nullptr) Finish(overlapped, 0, count);
        if (done != nullptr) *done = count;
        return TRUE;
    }
    // overlapped is not null here: a synchronous call has been turned into AT_ONCE and has
    // returned above.
    overlapped->Internal = STATUS_PENDING;
    // The thread's end aborts it, as Windows aborts what a thread started.
    static const DWORD marker = ::FlsAlloc(&FakeUsbSystem::OnThreadEnd);
    // The system runs the callback for a slot that holds a value. The slot remembers only the last
    // system used by the thread, which suffices because OnThreadEnd goes through all live ones.
    if (marker != FLS_OUT_OF_INDEXES) ::FlsSetValue(marker, this);
    pending_.insert_or_assign(overlapped, std::move(pending));
    // A read whose answer the device holds is done by the time anyone looks,
    // though its call says it is pending.
    Advance();
    changed_.notify_all();
    // Reported even if Advance has just ended the transfer; the caller finds the result in its
    // record.
    return Fail(ERROR_IO_PENDING);
}

// Carries out a transfer's end: copies a read's bytes or tells the device of a write. False means
// that it failed, with the error in pending.transfer.error. The transfer must not be in pending_
// any more, since onWrite may queue answers that change that map.
bool FakeUsbSystem::Complete(Pending& pending, DWORD& count)
{
    if (pending.transfer.completion == Completion::PENDING_FAILS) {
        count = 0;
        return false;
    }
    const FakeTransfer& transfer = pending.transfer;
    if (pending.read) {
        const size_t n = std::min<size_t>(transfer.bytes.size(), pending.size);
        std::memcpy(pending.buffer, transfer.bytes.data(), n);
        // A count of 0 or more replaces the number reported, not the bytes copied: 3 bytes with a
        // count of 10 copy 3 and report 10.
        count = static_cast<DWORD>(transfer.count >= 0 ? transfer.count : static_cast<long>(n));
        if (n < transfer.bytes.size() && !IsControl(pending.channel)) {
            // What the reader had no room for stays for its next read.
            FakeTransfer rest;
            rest.bytes.assign(transfer.bytes.begin() + static_cast<std::ptrdiff_t>(n), transfer.bytes.end());
            // An answer of 10 bytes read with room for 4 leaves 6 at the front of the queue, ahead
            // of later answers. It is pushed directly, without the callback of Queue.
            pending.device->queued_[pending.channel].push_front(std::move(rest));
        }
    } else {
        count = static_cast<DWORD>(transfer.count >= 0 ? transfer.count : static_cast<long>(pending.data.size()));
    }
    // Called only for writes that succeed. A reply the device queues here may end a waiting read,
    // at once or in the loop of Advance that is already running.
    if (!pending.read && pending.device->onWrite) pending.device->onWrite(*pending.device, pending.channel, pending.data);
    return true;
}

// Stores the count before the status and sets the event after both, so that a thread woken by it
// finds the record complete.
void FakeUsbSystem::Finish(OVERLAPPED* overlapped, DWORD status, DWORD count)
{
    overlapped->InternalHigh = count;
    overlapped->Internal = status;
    if (overlapped->hEvent != nullptr) Signal(overlapped->hEvent);
    changed_.notify_all();
}

// A null, closed or foreign handle is ignored, since an event may be closed before its transfer
// ends.
void FakeUsbSystem::Signal(HANDLE handle)
{
    Object* event = Find(handle, Kind::EVENT);
    if (event != nullptr) event->signalled = true;
}

// Only marks transfers. A marked one stays parked until AwaitEnd ends it with
// ERROR_OPERATION_ABORTED or Drop takes it, so a look without waiting still finds it incomplete.
size_t FakeUsbSystem::Cancel(const std::function<bool(const Pending&)>& which)
{
    size_t cancelled = 0;
    for (auto& entry : pending_) {
        // One already marked is not counted again, so a second CancelIoEx on it reports
        // ERROR_NOT_FOUND.
        if (entry.second.cancelled || !which(entry.second)) continue;
        // A device that ignores cancelling leaves the transfer running, yet it counts as found and
        // the caller's cancel succeeds.
        entry.second.cancelled = !entry.second.device->ignoresCancel;
        ++cancelled;
    }
    changed_.notify_all();
    return cancelled;
}

// Ends transfers at once as aborted, without moving data, when their handle closes or their thread
// ends. which is asked once for each transfer; ThreadEnded counts inside it.
void FakeUsbSystem::Drop(const std::function<bool(const Pending&)>& which)
{
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (which(it->second)) {
            OVERLAPPED* overlapped = it->first;
            // Erased before Finish, so whoever Finish wakes no longer finds the transfer parked.
            it = pending_.erase(it);
            Finish(overlapped, ERROR_OPERATION_ABORTED, 0);
        } else {
            ++it;
        }
    }
}

// Tells whether an end is in sight with the answers held now; neither the due time nor a cancel is
// considered.
bool FakeUsbSystem::WillEnd(const Pending& pending) const
{
    if (pending.awaitsData) return pending.device->HasAnswer(pending.channel);
    return pending.transfer.completion != Completion::NEVER;
}

void FakeUsbSystem::Advance()
{
    // An answer queued while a transfer ends (by a device's reply to a
    // write) is taken by the same loop.
    if (advancing_) {
        // Reached when a device's reply queues an answer during a pass. Starting a second pass
        // inside the first would erase entries that the first still holds iterators to.
        again_ = true;
        return;
    }
    advancing_ = true;
    do {
        again_ = false;
        // Repeated until a pass changes nothing, as one read taking its answer can clear the way
        // for another.
        while (Pass(Clock::now())) {}
    } while (again_);
    advancing_ = false;
}

// Goes once over the parked transfers in the order they were started and ends those that are due;
// true if one moved. Cancelled ones are left to AwaitEnd.
bool FakeUsbSystem::Pass(Clock::time_point now)
{
    // Iterators of a map stay valid when other entries are erased, so End can remove its own entry
    // while the rest of the list is still to come.
    std::vector<std::map<OVERLAPPED*, Pending>::iterator> ordered;
    ordered.reserve(pending_.size());
    for (auto it = pending_.begin(); it != pending_.end(); ++it) ordered.push_back(it);
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a->second.order < b->second.order; });
    // Channels with a read that waits for an answer still ahead: a read
    // takes answers after those started before it on its channel.
    std::set<std::pair<const FakeUsbDevice*, std::string>> waiting;
    bool moved = false;
    for (const auto& it : ordered) {
        Pending& p = it->second;
        const auto channel = std::make_pair(static_cast<const FakeUsbDevice*>(p.device), p.channel);
        // Without a latency a write ends only once it is waited for.
        const bool ready = !p.cancelled && p.due <= now && WillEnd(p) && (p.read || latency_.count() != 0) &&
                           !(p.awaitsData && waiting.count(channel) != 0);
        if (!ready) {
            // Blocks the later reads of this channel for this pass. With reads A and B waiting and
            // one answer queued, A takes it and B goes on waiting.
            if (p.awaitsData) waiting.insert(channel);
            continue;
        }
        moved = true;
        if (p.awaitsData) {
            p.transfer = p.device->Next(p.channel, true);
            // From now on the read has its own answer and must not claim a second one.
            p.awaitsData = false;
            // It has started already: one meant to fail at its start fails as it ends.
            if (p.transfer.completion == Completion::FAILS) p.transfer.completion = Completion::PENDING_FAILS;
            // The answer taken may be one that never ends. The read then stays parked, but no
            // longer holds up those behind it.
            if (!WillEnd(p)) continue;
        }
        End(it);
    }
    return moved;
}

void FakeUsbSystem::End(std::map<OVERLAPPED*, Pending>::iterator pending)
{
    OVERLAPPED* overlapped = pending->first;
    // Taken out of the map before Complete, whose onWrite may start another round over pending_.
    Pending ending = std::move(pending->second);
    pending_.erase(pending);
    DWORD count = 0;
    DWORD status = ERROR_OPERATION_ABORTED;
    // A cancelled transfer moves no data and reports 0 bytes. If it still awaited its answer, that
    // answer stays queued for the next read.
    if (!ending.cancelled) status = Complete(ending, count) ? 0 : ending.transfer.error;
    Finish(overlapped, status, count);
}

// True once the transfer has ended, false if it has not by the deadline. The lock must be held
// just once: waiting releases one level of the recursive mutex, and a second would shut out the
// threads that are to end the transfer.
bool FakeUsbSystem::AwaitEnd(std::unique_lock<std::recursive_mutex>& lock, OVERLAPPED* overlapped,
                             Clock::time_point deadline)
{
    bool waited = false;
    // On a loaded machine a thread that waited wakes late.
    const auto wake = [&](bool ended) {
        if (waited && wakeDelay_.count() != 0) {
            lock.unlock();
            std::this_thread::sleep_for(wakeDelay_);
            lock.lock();
        }
        return ended;
    };
    for (;;) {
        Advance();
        // Looked up anew in each round, because another thread may have ended the transfer while
        // the lock was released.
        auto pending = pending_.find(overlapped);
        if (pending == pending_.end()) return wake(true);
        Pending& p = pending->second;
        // Cancelled transfers end here, and so do writes without a latency, which Pass leaves
        // alone until someone waits for them.
        if (p.cancelled || (!p.read && p.due <= Clock::now() && WillEnd(p))) {
            End(pending);
            return wake(true);
        }
        // What nothing will end ends the wait at once, as if its time had passed.
        if (!WillEnd(p) || p.due > deadline) {
            // Only an end that is in sight is worth real time: a wait of 5000 ms on a silent pipe
            // returns at once, so an answer has to be queued before the wait.
            if (WillEnd(p)) {
                changed_.wait_until(lock, deadline);
                waited = true;
            }
            return wake(false);
        }
        // A notification can wake this before the due time; the loop then judges the state afresh.
        changed_.wait_until(lock, p.due);
        waited = true;
    }
}

BOOL FakeUsbSystem::OverlappedResult(std::unique_lock<std::recursive_mutex>& lock, OVERLAPPED* overlapped,
                                     DWORD* done, BOOL wait)
{
    if (overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    // What has ended is read from its record; only a look at a transfer still
    // running ends what has fallen due.
    if (pending_.count(overlapped) != 0) Advance();
    // Asked again because Advance may just have ended it.
    if (pending_.count(overlapped) != 0) {
        // A write without a latency stays incomplete for a caller that only polls; it takes a wait
        // to end it.
        if (!wait) return Fail(ERROR_IO_INCOMPLETE);
        if (!AwaitEnd(lock, overlapped, Clock::time_point::max())) {
            // The system would block here for good.
            log_.push_back("GetOverlappedResult blocked");
            return Fail(ERROR_IO_INCOMPLETE);
        }
    }
    // Finish left count and status in the record, so the result can be read more than once. A
    // failed transfer gives its count too, then its error.
    if (done != nullptr) *done = static_cast<DWORD>(overlapped->InternalHigh);
    if (overlapped->Internal != 0) return Fail(static_cast<DWORD>(overlapped->Internal));
    return TRUE;
}

void FakeUsbSystem::ThreadEnded(DWORD thread)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A read left waiting by a thread that ends is aborted, even if other threads still use its
    // handle.
    Drop([&](const Pending& pending) {
        if (pending.thread != thread) return false;
        ++endedWithTheirThread_;
        return true;
    });
}

void WINAPI FakeUsbSystem::OnThreadEnd(void*)
{
    // Held through the loop so that no system is destroyed while it is told. The callback runs on
    // the ending thread itself, so the current thread's id is the right one.
    std::lock_guard<std::mutex> registered(LiveMutex());
    for (FakeUsbSystem* system : Live()) system->ThreadEnded(::GetCurrentThreadId());
}

BOOL FakeUsbSystem::GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* done, BOOL wait)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("GetOverlappedResult wait=%d", wait ? 1 : 0));
    if (Find(handle, Kind::FILE) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    return OverlappedResult(lock, overlapped, done, wait);
}

// A WinUSB transfer belongs to the interface handle, not to the file. If handle 104 was
// initialised on file 100, cancelling on 100 reaches the transfers of both.
bool FakeUsbSystem::IssuedOn(const Pending& pending, HANDLE file) const
{
    if (pending.owner == file) return true;
    auto owner = objects_.find(pending.owner);
    return owner != objects_.end() && owner->second.kind == Kind::WINUSB && owner->second.startedOn == file;
}

BOOL FakeUsbSystem::CancelIo(HANDLE handle)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Object* file = Find(handle, Kind::FILE);
    log_.push_back("CancelIo" + (file != nullptr && !file->file.empty() ? " " + file->file : std::string()));
    if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
    const DWORD thread = ::GetCurrentThreadId();
    // Reaches only what the calling thread started, and succeeds even if there was nothing to
    // cancel; CancelIoEx covers all threads and reports ERROR_NOT_FOUND then.
    Cancel([&](const Pending& pending) { return pending.thread == thread && IssuedOn(pending, handle); });
    return TRUE;
}

BOOL FakeUsbSystem::CancelIoEx(HANDLE handle, OVERLAPPED* overlapped)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Object* file = Find(handle, Kind::FILE);
    log_.push_back("CancelIoEx" + (file != nullptr && !file->file.empty() ? " " + file->file : std::string()) +
                   (overlapped != nullptr ? " one" : ""));
    if (file == nullptr) return Fail(ERROR_INVALID_HANDLE);
    auto one = overlapped != nullptr ? pending_.find(overlapped) : pending_.end();
    const Pending* only = one != pending_.end() ? &one->second : nullptr;
    // A transfer that has ended is no longer parked, so cancelling it too late gives this error.
    if (overlapped != nullptr && only == nullptr) return Fail(ERROR_NOT_FOUND);
    const size_t cancelled = Cancel([&](const Pending& pending) {
        return IssuedOn(pending, handle) && (only == nullptr || &pending == only);
    });
    return cancelled != 0 ? TRUE : Fail(ERROR_NOT_FOUND);
}

BOOL FakeUsbSystem::CloseHandle(HANDLE handle)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Semaphores are real system handles, kept apart from the simulated ones, and have to be
    // closed by the system.
    if (semaphores_.erase(handle) != 0) {
        log_.push_back("CloseHandle semaphore");
        return ::CloseHandle(handle);
    }
    auto found = objects_.find(handle);
    // Device sets and WinUSB handles have closing calls of their own; giving one here counts as a
    // bad close, as does closing a handle twice.
    if (found == objects_.end() || !found->second.open || found->second.kind == Kind::DEVICE_SET ||
        found->second.kind == Kind::WINUSB) {
        log_.push_back("CloseHandle bad");
        ++badCloses_;
        return Fail(ERROR_INVALID_HANDLE);
    }
    Object& object = found->second;
    log_.push_back(object.kind == Kind::EVENT ? "CloseHandle event" : "CloseHandle file" +
                   (object.file.empty() ? std::string() : " " + object.file));
    object.open = false;
    // Aborts what was started on this file handle itself. Transfers of a WinUSB handle on top of
    // it go on until WinUsbFree.
    Drop([&](const Pending& pending) { return pending.owner == handle; });
    return TRUE;
}

DWORD FakeUsbSystem::GetLastError()
{
    return tls_lastError;
}

HANDLE FakeUsbSystem::CreateEvent(BOOL manualReset, BOOL signalled)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("CreateEvent manual=%d signalled=%d", manualReset ? 1 : 0, signalled ? 1 : 0));
    if (failEvents) {
        tls_lastError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    Object event{Kind::EVENT};
    event.manualReset = manualReset != FALSE;
    event.signalled = signalled != FALSE;
    return NewHandle(std::move(event));
}

DWORD FakeUsbSystem::WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("WaitForSingleObject %lu", static_cast<unsigned long>(milliseconds)));
    waitTimeouts_.push_back(milliseconds);
    if (semaphores_.count(handle) != 0) {
        // The system's wait can block, so the lock is released first; other threads could make no
        // call otherwise.
        lock.unlock();
        return ::WaitForSingleObject(handle, milliseconds);
    }
    if (Find(handle, Kind::EVENT) == nullptr) return WAIT_FAILED;
    // Runs under the lock before the wait looks at anything, so a test can queue here the answer
    // that the wait is to find.
    if (onWait) onWait();
    // INFINITE is no special case: its 4294967295 ms put the deadline about 49 days ahead.
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (!Find(handle, Kind::EVENT)->signalled) Advance();
    if (!Find(handle, Kind::EVENT)->signalled) {
        for (auto& entry : pending_) {
            if (entry.first->hEvent != handle) continue;
            AwaitEnd(lock, entry.first, deadline);
            // AwaitEnd may erase entries and let other threads change the map, so the loop must
            // not go on after it. Without a transfer for this event the wait times out at once.
            break;
        }
    }
    // Looked up again, as another thread may have closed the event while the lock was released.
    Object* event = Find(handle, Kind::EVENT);
    if (event == nullptr || !event->signalled) return WAIT_TIMEOUT;
    // An event without manual reset lets one wait through for each signal.
    if (!event->manualReset) event->signalled = false;
    return WAIT_OBJECT_0;
}

HANDLE FakeUsbSystem::CreateSemaphore(const char* name, LONG initialCount, LONG maximumCount)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("CreateSemaphore %s", name != nullptr ? name : ""));
    if (failSemaphores) {
        tls_lastError = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // A real named semaphore, so its name is shared with other systems in this process and with
    // other processes.
    HANDLE semaphore = ::CreateSemaphoreA(nullptr, initialCount, maximumCount, name);
    // Kept on success as well: ERROR_ALREADY_EXISTS comes with a valid handle and tells the caller
    // that the name was in use.
    tls_lastError = ::GetLastError();
    if (semaphore != nullptr) semaphores_.insert(semaphore);
    return semaphore;
}

BOOL FakeUsbSystem::WinUsbInitialize(HANDLE handle, WINUSB_INTERFACE_HANDLE* usb)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back("WinUsbInitialize");
    Object* file = Find(handle, Kind::FILE);
    if (file == nullptr || usb == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // WinUSB only serves handles opened for overlapped transfers.
    if (file->device->refusesWinUsb || !file->overlapped) return Fail(ERROR_BAD_DEVICE);
    Object object{Kind::WINUSB};
    object.device = file->device;
    // Links the interface to its file, so that IssuedOn finds its transfers when the file's are
    // cancelled.
    object.startedOn = handle;
    *usb = NewHandle(std::move(object));
    return TRUE;
}

BOOL FakeUsbSystem::WinUsbFree(WINUSB_INTERFACE_HANDLE usb)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back("WinUsbFree");
    Object* object = Find(usb, Kind::WINUSB);
    if (object == nullptr) {
        ++badCloses_;
        return Fail(ERROR_INVALID_HANDLE);
    }
    object->open = false;
    // Aborts the transfers still running on this interface; their records are filled in before the
    // call returns.
    Drop([&](const Pending& pending) { return pending.owner == usb; });
    return TRUE;
}

BOOL FakeUsbSystem::WinUsbWritePipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, const UCHAR* data, ULONG size,
                                    ULONG* done, OVERLAPPED* overlapped)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("WinUsbWritePipe %02X %lu", pipe, static_cast<unsigned long>(size)));
    Object* object = Find(usb, Kind::WINUSB);
    if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
    // A null record is accepted here and makes the call synchronous, whereas WriteFile refuses one
    // on an overlapped handle.
    return Transfer(usb, *object->device, PipeChannel(pipe), data, size, nullptr, 0, done, overlapped);
}

BOOL FakeUsbSystem::WinUsbReadPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe, UCHAR* buffer, ULONG size, ULONG* done,
                                   OVERLAPPED* overlapped)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("WinUsbReadPipe %02X %lu", pipe, static_cast<unsigned long>(size)));
    Object* object = Find(usb, Kind::WINUSB);
    if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
    return Transfer(usb, *object->device, PipeChannel(pipe), nullptr, 0, buffer, size, done, overlapped);
}

BOOL FakeUsbSystem::WinUsbAbortPipe(WINUSB_INTERFACE_HANDLE usb, UCHAR pipe)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("WinUsbAbortPipe %02X", pipe));
    if (Find(usb, Kind::WINUSB) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    const std::string channel = PipeChannel(pipe);
    // Cancels for every thread, but only this pipe, and the call succeeds even with nothing
    // running. The aborted transfers still have to be waited for before they end.
    Cancel([&](const Pending& pending) { return pending.owner == usb && pending.channel == channel; });
    return TRUE;
}

BOOL FakeUsbSystem::WinUsbGetOverlappedResult(WINUSB_INTERFACE_HANDLE usb, OVERLAPPED* overlapped, DWORD* done,
                                              BOOL wait)
{
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    log_.push_back(Format("WinUsbGetOverlappedResult wait=%d", wait ? 1 : 0));
    if (Find(usb, Kind::WINUSB) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    return OverlappedResult(lock, overlapped, done, wait);
}
