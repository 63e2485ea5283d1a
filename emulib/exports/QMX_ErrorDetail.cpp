#include <cstring>

#include "base/QMXVeskaORV2.h"
#include "link/ErrorDetail.h"
#include "link/ExportSkeleton.h"

extern "C" uint32_t QMXCmd_GetErrorDetail(int32_t* code, char texts[16][32])
{
    const QMX_ERROR_DETAIL& detail = GetErrorDetailInfo();
    *code = detail.code;
    std::memcpy(texts, detail.text, sizeof detail.text);
    InitErrorDetailInfo();
    return 0;
}
