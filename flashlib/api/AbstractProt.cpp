/*
 * Default answers for the optional commands: an engine that does not override them reports
 * NOT_SUPPORTED.
 */
#include "api/AbstractProt.h"

#include "api/core/Result.h"

u32 AbstractProt::BootCommand(u32, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}

u32 AbstractProt::LoadFlashLoader(const char*, const tag_QVL_FlashLoaderInfo*, u32)
{
    return SetResult(qvlerr::NOT_SUPPORTED);
}
