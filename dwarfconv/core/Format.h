#pragma once
// printf-style formatting into a string, for messages that are decided in
// one place and printed in another.
#include <string>

namespace dwc {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string formatText(const char* format, ...);

}  // namespace dwc
