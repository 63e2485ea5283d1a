/*
 * Collects written bytes in memory and hands them to a whole-file object that takes the target's
 * place only in Close. Create comes first and drops the state of any earlier file; Write gathers
 * small pieces and flushes before the buffer would fill; Close flushes the rest, then replaces the
 * target or discards. One failed write marks the file until the next Create, so Close discards it
 * and reports that first failure.
 */
#include "image/FileWriter.h"

#include <cstring>
#include <exception>
#include <vector>

#include "api/core/SystemErrors.h"
#include "api/core/Utility.h"
#include "image/File.h"
#include "wholefile/WholeFile.h"

namespace {

// The savers' files: a symbolic link stays and the file it leads to is
// replaced; what is no regular file is refused.
wholefile::Policy SaverPolicy(bool overwrite)
{
    return {wholefile::Other::Refused, wholefile::Link::Kept, overwrite};
}

}  // namespace

struct FileWriter::impl {
    wholefile::File file;
    u64 pending = 0;
    std::vector<u8> buffer;
    bool exceptions = false;
    // A write has failed since Create: the file must not be put in place.
    bool failed = false;
    // The text of the first failed write, kept apart because later calls clear lastError.
    std::string failure;
    int unwindingAtCreate = 0;
    std::string path;
    std::string lastError;

    explicit impl(u32 size) : buffer(size) {}

    bool Fail(const std::string& failedPath, int number)
    {
        lastError = GetErrorNoMessage(failedPath, number);
        if (exceptions) throw fileio_error(lastError);
        return false;
    }

    bool WriteRaw(const u8* bytes, u64 length)
    {
        lastError.clear();
        int number = file.Write(bytes, length);
        if (number == 0) return true;
        // Reset before Fail, which may throw and so skip the reset in Flush; the refused bytes are
        // not tried again.
        pending = 0;
        if (!failed) failure = GetErrorNoMessage(path, number);
        failed = true;
        return Fail(path, number);
    }

    bool Flush()
    {
        lastError.clear();
        if (pending == 0) return true;
        bool ok = WriteRaw(buffer.data(), pending);
        pending = 0;
        return ok;
    }
};

FileWriter::FileWriter() : FileWriter(16384) {}

FileWriter::FileWriter(u32 bufferSize) : impl_(std::make_unique<impl>(bufferSize)) {}

// The exception count is compared with the one at Create, so a writer created during unwinding at
// count 1 still closes normally at 1 and discards at 2.
FileWriter::~FileWriter()
{
    // A writer left behind by an exception holds an unfinished file.
    if (std::uncaught_exceptions() > impl_->unwindingAtCreate) {
        Discard();
        return;
    }
    try {
        impl_->exceptions = false;
        Close();
    } catch (...) {
    }
}

bool FileWriter::Create(const std::string& path, bool overwrite)
{
    impl& d = *impl_;
    d.lastError.clear();
    d.file.Discard();
    d.pending = 0;
    d.failed = false;
    d.failure.clear();
    if (!overwrite && File::Exists(path.c_str())) return d.Fail(path, kSystemErrorFileExists);
    int number = d.file.Open(path, SaverPolicy(overwrite));
    if (number != 0) return d.Fail(path, number);
    d.path = path;
    d.unwindingAtCreate = std::uncaught_exceptions();
    return true;
}

void FileWriter::EnableException(bool on)
{
    impl_->exceptions = on;
}

bool FileWriter::Write(const void* bytes, u64 length)
{
    impl& d = *impl_;
    d.lastError.clear();
    const u8* data = static_cast<const u8*>(bytes);
    u64 capacity = d.buffer.size();
    // Keeps pending below the capacity. With 16384 bytes of buffer and 16000 pending, a write of
    // 384 flushes first and is then buffered; a write of 16384 or more goes straight to the file
    // after the flush, which keeps the order.
    if (d.pending + length >= capacity) {
        if (!d.Flush()) return false;
        if (length >= capacity) return d.WriteRaw(data, length);
    }
    if (length != 0) std::memcpy(d.buffer.data() + d.pending, data, static_cast<size_t>(length));
    d.pending += length;
    return true;
}

void FileWriter::Close()
{
    impl& d = *impl_;
    bool throwing = d.exceptions;
    // Switched off so that a failing Flush returns here instead of throwing past the Discard
    // below; the saved flag decides about throwing at the end.
    d.exceptions = false;
    if (!d.file.IsOpen()) {
        d.pending = 0;
        d.lastError.clear();
        return;
    }
    bool ok = d.Flush();
    int number = 0;
    if (ok && !d.failed) {
        number = d.file.Replace();
        if (number != 0) d.lastError = GetErrorNoMessage(d.path, number);
    } else {
        d.file.Discard();
        d.lastError = d.failure;
    }
    d.pending = 0;
    if (ok && !d.failed && number == 0) {
        d.lastError.clear();
        return;
    }
    if (throwing) throw fileio_error(d.lastError);
}

void FileWriter::Discard()
{
    impl_->file.Discard();
    impl_->pending = 0;
}

std::string FileWriter::GetFilepath() const
{
    return impl_->path;
}

std::string FileWriter::GetLastError() const
{
    return impl_->lastError;
}
