/*
 * Declares free functions shared across the library: waits, text and number conversion, alignment,
 * byte order, paths and error texts. None of them needs an object or a set-up call. Results come
 * back in three ways: as the return value, through a caller's buffer or reference, or by changing
 * the given text in place. Language, folder listing, executable directory and errno texts depend
 * on the operating system and get their Linux bodies in PosixPlatform.cpp.
 */
#pragma once

#include <string>
#include <vector>

#include "api/core/Types.h"

// A forward declaration is enough because CheckAlign takes the range by reference; code that
// passes one still has to include the full type.
class AddressRange;

// Waits go through the library's one time source (see TimeSource.h).
void Wait_us(u32 microseconds);
void Wait_ms(u32 milliseconds);
u32 GetCurrentLanguage();
// Appends to names without clearing it, so a reused vector keeps its earlier entries. False means
// the folder could not be opened.
bool GetFileNamesInFolder(const std::string& folder, std::vector<std::string>& names);

// Hexadecimal and number text.
u32 UintToString(char* out, u32 value, u32 byteCount);
u32 ByteToString(char* out, const u8* bytes, u32 count);
u32 str_ToBinary(const char* text, u8* out);
std::string string_ToString(const u8* bytes, u32 count);
bool string_ToUint32(const std::string& text, u32& value);
bool TryParseUInt(const char* text, u32* value);
u32 hex_TrimRight(char* text);
void str_ToUpper(char* text);
void string_ToUpper(std::string& text);
void string_ToLower(std::string& text);

// Strings.
void string_AddWithComma(std::string& list, const std::string& item);
std::string string_Join(const std::vector<std::string>& items);
void string_CopyTo(const std::string& text, char* out, u32 size, bool zeroFill);
bool string_IsNullOrEmpty(const char* text);
std::vector<std::string> string_SplitN(const std::string& text, const std::string& separator, u32 n);
std::vector<std::string> string_Split(const std::string& text, const std::string& separator);
void string_Trim(std::string& text);
// The attribute lets the compiler check the arguments from the second on against the format; a
// std::string has to be passed as c_str() for %s.
std::string string_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool string_Contains(const std::string& text, const std::string& part, bool ignoreCase);
bool string_StartsWith(const std::string& text, const std::string& prefix, bool ignoreCase);

// Numbers, alignment and byte order (a unit of 0 means no alignment).
s32 Round(double x);
u32 RoundUp(u32 value, u32 unit);
u32 AlignedStartAddress(u32 address, u32 unit);
u32 AlignedEndAddress(u32 address, u32 unit);
bool CheckAlign(u64 value, u32 unit);
bool CheckAlign(const AddressRange& range, u32 unit);
bool CheckAlign(u32 start, u32 end, u32 unit);
u32 ByteToDwordLE(const u8* bytes);
u16 ByteToWordLE(const u8* bytes);
void DwordToByteLE(u8* out, u32 value);
void WordToByteLE(u8* out, u16 value);
void SwapEndian4(u8* bytes, u32 length);

// Names, sizes, paths and error texts.
std::string GetSignatureDeviceName(const u8* record, u8 length);
std::string ConvertSizeString(u32 size);
std::string GetCurrentExecutableDirectory();
std::string RemoveLastPath(const std::string& path);
std::string JoinPath(const std::string& a, const std::string& b);
std::string CombinePath(const std::string& a, const std::string& b);
std::string CombinePath(const std::vector<std::string>& parts);
std::string CombinePath(const std::string& a, const std::string& b, const std::string& c);
std::string GetErrorMessage(const std::string& prefix, const std::string& message);
std::string GetErrorNoMessage(const std::string& prefix, int errorNumber);
// Takes the error number from errno, so call it before another library call can overwrite the
// value.
std::string GetErrorNoMessage(const std::string& prefix);
