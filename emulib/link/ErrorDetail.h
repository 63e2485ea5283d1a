#pragma once

#include <cstdint>

#include "base/QMXVeskaORV2.h"

// The error-detail record that a failing download close or memory fill
// fills and the host reads once: code 0 and every text "No Message" when empty.
inline constexpr uint32_t kErrorDetailTexts = 16;

void InitErrorDetailInfo();
const QMX_ERROR_DETAIL& GetErrorDetailInfo();
// Copies the code and the first count texts (at most 16, each cut to 31 characters).
void SetErrorDetailInfo(const QMX_ERROR_DETAIL& record, uint32_t count);
