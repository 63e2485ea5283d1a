#include "program/InputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "core/ByteBuffer.h"
#include "program/InputStream.h"

namespace dwc {

namespace {

// A mapping whose file another program may cut: a touch of a page past the
// file's new end raises SIGBUS, whose handler puts a page of zeros in its
// place and marks the mapping cut, so that the converter goes on to a clean
// failure instead of ending.
struct Guard {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
// The input and one DSP file are held at a time.
Guard guards[4];
struct sigaction before;  // what SIGBUS did before the handler
size_t pageSize = 4096;

void onBusError(int, siginfo_t* info, void*)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guard& guard : guards) {
        if (at < guard.begin.load() || at >= guard.end.load()) continue;
        void* page = reinterpret_cast<void*>(at & ~uintptr_t(pageSize - 1));
        if (::mmap(page, pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            break;
        guard.cut.store(true);
        return;
    }
    // No mapping of ours: the access, made again on return, meets what
    // there was before.
    ::sigaction(SIGBUS, &before, nullptr);
}

// A guard for a mapping at [begin, end); null when none can be had.
Guard* guard(uintptr_t begin, uintptr_t end)
{
    static const bool handled = [] {
        pageSize = size_t(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &before) == 0;
    }();
    if (!handled) return nullptr;
    for (Guard& free : guards) {
        if (free.end.load() != 0) continue;
        free.cut.store(false);
        free.begin.store(begin);
        free.end.store(end);
        return &free;
    }
    return nullptr;
}

void release(Guard& guard)
{
    guard.end.store(0);
    guard.begin.store(0);
}

}  // namespace

struct InputFile::Held {
    int descriptor = -1;
    struct stat opened {};
    bool mapped = false;
    Guard* guard = nullptr;  // the mapping's
    ByteBuffer read;         // what was read where nothing is mapped
};

std::unique_ptr<InputFile> InputFile::open(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        std::printf("Error in opening file\n");
        return nullptr;
    }
    std::unique_ptr<InputFile> file(new InputFile);
    file->held_ = std::make_unique<Held>();
    Held& held = *file->held_;
    held.descriptor = descriptor;
    // What cannot be mapped is read: a pipe, a device, a file system that
    // maps no files.
    const auto read = [&]() -> std::unique_ptr<InputFile> {
        std::FILE* stream = ::fdopen(::dup(descriptor), "rb");
        const bool whole = stream && readInputStream(stream, held.read);
        if (stream) std::fclose(stream);
        if (!whole) return nullptr;
        file->data_ = held.read.data();
        file->size_ = held.read.size();
        return std::move(file);
    };
    if (::fstat(descriptor, &held.opened) != 0 || !S_ISREG(held.opened.st_mode)) return read();
    const off_t size = held.opened.st_size;
    if (size > INT32_MAX) return nullptr;
    if (size == 0) return file;
    // Read-only while the pages are put in, so that none is copied; then
    // writable, each page copied as the converter first changes it.
    void* mapped = ::mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    if (mapped == MAP_FAILED && errno != ENOMEM) return read();
    if (mapped == MAP_FAILED) {
        std::printf("Failed to allocate buffer for original file\n");
        return nullptr;
    }
    file->data_ = static_cast<uint8_t*>(mapped);
    file->size_ = size_t(size);
    held.mapped = true;
    held.guard = guard(uintptr_t(mapped), uintptr_t(mapped) + size_t(size));
    if (!held.guard || ::mprotect(mapped, size_t(size), PROT_READ | PROT_WRITE) != 0) {
        std::printf("Failed to allocate buffer for original file\n");
        return nullptr;
    }
    return file;
}

InputFile::~InputFile()
{
    if (!held_) return;
    if (held_->guard) release(*held_->guard);
    if (held_->mapped) ::munmap(data_, size_);
    ::close(held_->descriptor);
}

bool InputFile::intact() const
{
    const Held& held = *held_;
    if (!held.mapped) return true;
    if (held.guard->cut.load()) return false;
    struct stat now {};
    return ::fstat(held.descriptor, &now) == 0 && now.st_size == held.opened.st_size &&
           now.st_mtim.tv_sec == held.opened.st_mtim.tv_sec && now.st_mtim.tv_nsec == held.opened.st_mtim.tv_nsec;
}

}  // namespace dwc
