#include "link/ErrorDetail.h"

#include "base/Shims.h"

namespace {

constexpr char kNoMessage[] = "No Message";

// Code 0 and every text "No Message": the record before the first session
// start, and after every read.
constexpr QMX_ERROR_DETAIL EmptyDetail()
{
    QMX_ERROR_DETAIL empty{};
    for (auto& text : empty.text) {
        for (size_t i = 0; i < sizeof kNoMessage; ++i) {
            text[i] = kNoMessage[i];
        }
    }
    return empty;
}

}  // namespace

constinit QMX_ERROR_DETAIL s_ErrorDetailInfo = EmptyDetail();

void InitErrorDetailInfo() { s_ErrorDetailInfo = EmptyDetail(); }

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
