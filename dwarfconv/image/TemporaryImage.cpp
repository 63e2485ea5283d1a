#include "image/TemporaryImage.h"

namespace dwc {

TemporaryImage::TemporaryImage(const std::string& outputPath)
{
    // The name goes behind the output's last separator of either system, as
    // objcopy is told it.
    const size_t cut = outputPath.find_last_of("/\\");
    folder_ = cut == std::string::npos ? std::string() : outputPath.substr(0, cut + 1);
}

TemporaryImage::~TemporaryImage()
{
    remove();
}

}  // namespace dwc
