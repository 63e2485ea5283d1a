#include "link/ErrorDetail.h"

#include "base/Shims.h"

QMX_ERROR_DETAIL s_ErrorDetailInfo{};

namespace {
constexpr char kNoMessage[] = "No Message";
}

void InitErrorDetailInfo()
{
    s_ErrorDetailInfo = QMX_ERROR_DETAIL{};
    for (auto& text : s_ErrorDetailInfo.text) {
        strcpy_s(text, sizeof text, kNoMessage);
    }
}

const QMX_ERROR_DETAIL& GetErrorDetailInfo() { return s_ErrorDetailInfo; }

void SetErrorDetailInfo(const QMX_ERROR_DETAIL& record, uint32_t count)
{
    s_ErrorDetailInfo.code = record.code;
    for (uint32_t i = 0; i < count && i < kErrorDetailTexts; ++i) {
        // The source text need not be terminated inside its 32 bytes; it is
        // cut to 31 characters before the bounded copy.
        char text[sizeof record.text[i]] = {};
        for (size_t j = 0; j + 1 < sizeof record.text[i] && record.text[i][j] != '\0'; ++j) {
            text[j] = record.text[i][j];
        }
        strcpy_s(s_ErrorDetailInfo.text[i], sizeof s_ErrorDetailInfo.text[i], text);
    }
}
