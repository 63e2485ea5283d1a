#pragma once

#include <vector>

#include "api/AbstractTask.h"
#include "api/core/AddressRange.h"
#include "api/core/Types.h"

class HexBuffer;

// Sums the program image the way the device's checksum tasks sum the device,
// over given ranges or over whole areas, into the file results of the
// device description.
class Task_CalcHexCheckSum_Common : public AbstractTask {
public:
    // The image must outlive the task.
    Task_CalcHexCheckSum_Common(bool rangeMode, const AddressRange& ranges, const std::vector<u32>& areaTypes,
                                const HexBuffer& image, u32 checksumKind)
        : rangeMode_(rangeMode), ranges_(ranges), areaTypes_(areaTypes), image_(&image), checksumKind_(checksumKind)
    {
    }

    u32 Run(const FlashSession& session) override;

private:
    bool rangeMode_;
    AddressRange ranges_;
    std::vector<u32> areaTypes_;
    const HexBuffer* image_;
    u32 checksumKind_;
};

// Reports the device and file results of the current checksum procedure to
// the caller as message lines.
class Task_OutputCheckSum_Common : public AbstractTask {
public:
    u32 Run(const FlashSession& session) override;
};
