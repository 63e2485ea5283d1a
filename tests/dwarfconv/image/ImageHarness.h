/*
 * Drives an ElfImage through parse, convertDwarf and buildOutputImage, each step only once the one
 * before has succeeded, and supplies sections with patterned bytes as input.
 */
#pragma once
// Runs the image model over a test file the way the program does, keeping
// what it printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dwarfconv/support/ElfBuilder.h"
#include "image/ElfImage.h"

namespace dwc::test {

// A later flag implies the earlier ones: built needs converted, which needs parsed. The output
// stays empty unless built is set.
struct Conversion {
    bool parsed = false;
    bool converted = false;
    bool built = false;
    std::string printed;
    std::vector<uint8_t> output;
};

// The hook runs only after a successful parse, so it can change the parsed image; an empty one is
// skipped.
inline Conversion convertFile(std::vector<uint8_t> file, const std::function<void(ElfImage&)>& beforeConvert = {})
{
    Conversion run;
    testing::internal::CaptureStdout();
    {
        ElfImage image(file.data(), uint32_t(file.size()), "out.elf", "tessaro_cc_converter");
        run.parsed = image.parse();
        if (run.parsed && beforeConvert) beforeConvert(image);
        run.converted = run.parsed && image.convertDwarf();
        const ByteBuffer* output = run.converted ? image.buildOutputImage() : nullptr;
        run.built = output != nullptr;
        // Copied while the image still exists, so the result does not depend on its lifetime.
        if (output) run.output.assign(output->begin(), output->end());
    }
    std::fflush(stdout);
    run.printed = testing::internal::GetCapturedStdout();
    return run;
}

// Values wrap at 256: from 0x40, the byte at index 192 is 0.
inline std::vector<uint8_t> bytesOf(size_t count, uint8_t first)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(first + i);
    return bytes;
}

inline TestSection codeSection(const char* name, uint32_t addr, size_t size)
{
    TestSection s;
    s.name = name;
    s.flags = 6;  // SHF_ALLOC | SHF_EXECINSTR
    s.addr = addr;
    s.data = bytesOf(size, 0x40);
    return s;
}

// Up to 64 bytes, this pattern shares no value with codeSection's: 0x80 to 0xBF against 0x40 to
// 0x7F.
inline TestSection dataSection(const char* name, uint32_t addr, size_t size)
{
    TestSection s = codeSection(name, addr, size);
    s.flags = 3;  // SHF_WRITE | SHF_ALLOC
    s.data = bytesOf(size, 0x80);
    return s;
}

}  // namespace dwc::test
