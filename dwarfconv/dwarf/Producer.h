#pragma once
// What the compile units' producer strings say about the tool chain that
// built an image.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dwc {

struct ProducerVerdict {
    // No producer without "Tessaro": units that name none count as the
    // maker's.
    bool ownToolchain = true;
    // Some producer names "LLVM".
    bool llvm = false;
    // The first ORVC producer is of version V3.08.00 or later, or names no
    // version; false without an ORVC producer.
    bool orvcCurrent = false;

    // The load-address fix is for images that the maker's older compilers
    // built.
    bool needsLoadAddressFix() const { return ownToolchain && !orvcCurrent; }
};

// The producers in unit order.
ProducerVerdict judgeProducers(const std::vector<std::string>& producers);

// The verdict on an image whose .debug_info is missing or cannot be read:
// nothing says it is the maker's.
ProducerVerdict unreadProducers();

// The version check of one ORVC producer.
bool isCurrentOrvcVersion(std::string_view producer);

// "3.08.00" -> 3, 8, 0; a part too large for 32 bits counts as the largest
// value.
std::vector<int32_t> splitVersion(std::string_view text);

}  // namespace dwc
