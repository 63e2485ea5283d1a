/*
 * Hands the kept error detail to the caller and then resets it; either output may be null.
 */
#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "link/ErrorDetail.h"
#include "link/ExportSkeleton.h"

extern "C" uint32_t QMXCmd_GetErrorDetail(int32_t* code, char texts[16][32])
{
    const QMX_ERROR_DETAIL& detail = GetErrorDetailInfo();
    if (code != nullptr) {
        *code = detail.code;
    }
    if (texts != nullptr) {
        std::memcpy(texts, detail.text, sizeof detail.text);
    }
    // The detail is held by reference, so the copies have to come before this reset.
    InitErrorDetailInfo();
    return 0;
}
