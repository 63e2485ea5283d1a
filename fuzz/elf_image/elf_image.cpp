// ELF32 files as the converter reads them: the parse, the DSP split's
// temporary image, the conversion and the output image. A conversion must give the same bytes each time, and its
// output must survive being converted in turn, and being re-read for the DSP
// cores as a DSP file and as the final output without changing size. Besides
// flipping bytes, the fuzzer points DIEs' references at other DIEs of their
// units.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fuzz/elf_image/ReferenceMutation.h"
#include "image/ElfImage.h"
#include "passes/UnitDspRelocator.h"

namespace {

std::optional<std::vector<uint8_t>> convert(std::vector<uint8_t> input)
{
    dwc::ElfImage image(input.data(), uint32_t(input.size()), "out.elf", "tessaro_cc_converter");
    if (!image.parse() || !image.convertDwarf()) return std::nullopt;
    const dwc::ByteBuffer* output = image.buildOutputImage();
    if (!output) return std::nullopt;
    return std::vector<uint8_t>(output->begin(), output->end());
}

void rereadForDsp(const std::vector<uint8_t>& output)
{
    static const std::vector<std::string> names = {".text", ".data", "DSP_CODE1", "DSP_CODE2", "DSP_DATA"};
    for (const bool isDspFile : {true, false}) {
        std::vector<uint8_t> bytes = output;
        dwc::ElfImage image(bytes.data(), uint32_t(bytes.size()), "out.elf", "tessaro_cc_converter");
        dwc::UnitDspRelocator relocator;
        image.reparse(isDspFile, names, &relocator);
        if (bytes.size() != output.size()) std::abort();
    }
}

// The split's temporary image of a group of DSP sections, one a RAM section
// over its ROM twin, patched in a copy of the input.
void patchForDsp(std::vector<uint8_t> input)
{
    dwc::ElfImage image(input.data(), uint32_t(input.size()), "out.elf", "tessaro_cc_converter");
    if (image.parse()) image.dspGroupImage({"DSP_CODE1", "DSP_DATA"}, {{"DSP_DATA", "DSP_ROM"}});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The converter reports on the standard output.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> input(data, data + size);
    patchForDsp(input);
    const std::optional<std::vector<uint8_t>> output = convert(input);
    if (!output) return 0;
    if (output->size() < 52 || convert(input) != output) std::abort();
    convert(*output);
    rereadForDsp(*output);
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed)
{
    std::mt19937 random(seed);
    // A third of the time bytes only, a third a reference only, a third both.
    const unsigned choice = random() % 3;
    if (choice != 0 && fuzz::pointReferenceElsewhere({data, size}, random) && choice == 1) return size;
    return LLVMFuzzerMutate(data, size, maxSize);
}
