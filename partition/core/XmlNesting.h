// How deep the property tree's XML reader would descend into a text. The
// reader takes one level of the stack per element, so a text is measured,
// without recursion, before it is read.
#pragma once

#include <cstddef>
#include <string>

namespace TessaroElectronics::TessaroTrustZoneDebug {

// Whether the reader would meet an element deeper than limit (the top
// element lies at depth 1) before it has read the text or refused it. Like
// the reader, the scan sees the text up to its first zero byte.
bool xmlNestsDeeperThan(const std::string& text, std::size_t limit);

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
