/*
 * Gives access to the option data of an image by passing each call on to the option store behind
 * options_. The setters converge on the one overload that takes a pointer and a byte size, and
 * that one refuses changes in ROM mode. Reads and comparisons go straight to the store without
 * such a test. Apart from turning vectors and single words into a pointer and a size, nothing is
 * converted here, so results and error codes are those of the store.
 */
#include "api/core/Result.h"
#include "image/HexBuffer.h"
#include "image/OptBuffer.h"

u32 HexBuffer::SetOption(u32 type, u32 size, const void* data)
{
    // The other SetOption overloads end here, so one test covers them all. LoadKey writes to
    // options_ directly and relies on the same test in _GetKeyData.
    if (romMode_) return SetResult(qvlerr::ROM_MODE);
    return options_->Write(type, size, data);
}

u32 HexBuffer::SetOption(u32 type, const std::vector<u8>& bytes)
{
    return SetOption(type, static_cast<u32>(bytes.size()), bytes.data());
}

u32 HexBuffer::SetOption(u32 type, const std::vector<u32>& words)
{
    // The size is counted in bytes, so three words give 12. The words are passed as they lie in
    // memory, in the byte order of the host.
    return SetOption(type, static_cast<u32>(words.size() * 4), words.data());
}

u32 HexBuffer::SetOption(u32 type, u32 value)
{
    return SetOption(type, 4, &value);
}

u32 HexBuffer::GetOption(u32 type, u32 size, void* buffer) const
{
    return options_->GetOption(type, size, buffer);
}

u32 HexBuffer::GetOption(u32 type, u32& value) const
{
    return options_->GetOption(type, value);
}

AddressRange HexBuffer::GetOption(u32 type, s32 count) const
{
    return options_->GetOption(type, count);
}

u32 HexBuffer::GetOption(u32 type, u32 size, void* buffer, bool useDefault, u8 fill) const
{
    return options_->GetOption(type, size, buffer, useDefault, fill);
}

u32 HexBuffer::GetOptionSize(u32 type) const
{
    return options_->GetOptionSize(type);
}

u32 HexBuffer::GetOptionDataFlag(u32 type) const
{
    return options_->GetOptionDataFlag(type);
}

bool HexBuffer::HasFlag(u32 type, u32 mask) const
{
    return options_->HasFlag(type, mask);
}

std::vector<u8> HexBuffer::GetOptionData(u32 type) const
{
    return options_->GetOptionData(type);
}

std::vector<u32> HexBuffer::GetOptionDataUIntArray(u32 type) const
{
    return options_->GetOptionDataUIntArray(type);
}

std::vector<u32> HexBuffer::GetAvailableOptionType() const
{
    return options_->GetAvailableType();
}

u32 HexBuffer::GetOptionPartial(u32 type, u32 length, void* buffer) const
{
    return options_->GetOptionPartial(type, length, buffer);
}

u32 HexBuffer::CompareOption(u32 type, u32 size, const void* data) const
{
    return options_->CompareOption(type, size, data);
}

u32 HexBuffer::CompareOption(u32 type, u32 value) const
{
    return options_->CompareOption(type, value);
}

u32 HexBuffer::CompareOptionPartial(u32 type, u32 length, const void* data) const
{
    return options_->CompareOptionPartial(type, length, data);
}

bool HexBuffer::CompareOption(const HexBuffer& other, u32 type) const
{
    return options_->CompareOption(*other.options_, type);
}

bool HexBuffer::CompareProtectionFlag(const HexBuffer& other, u32 ignoreMask) const
{
    return options_->CompareProtectionFlag(*other.options_, ignoreMask);
}

u32 HexBuffer::CheckAndCompareOption(const HexBuffer& other, u32 type, u32 size, bool useDefault, u8 fill) const
{
    return options_->CheckAndCompareOption(*other.options_, type, size, useDefault, fill);
}
