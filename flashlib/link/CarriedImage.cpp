/*
 * Reads S-record text from memory record by record and stores the data at each record's address,
 * stopping at the first failure.
 */
#include "link/CarriedImage.h"

#include "api/Result.h"
#include "image/HexBuffer.h"
#include "image/HexReader.h"
#include "image/TextReader.h"

u32 LoadCarriedImage(const u8* bytes, u32 size, HexBuffer& image)
{
    SRecReader reader(TextReader(bytes, size), 0);
    u8 data[256];
    u32 address = 0;
    u32 length = 0;
    u32 line = 0;
    bool ok = true;
    while (reader.ReadRecord(address, data, sizeof(data), length, line, ok)) {
        const u32 result = image.SetData(address, length, data, 0);
        if (result != 0) return result;
    }
    // The loop ends the same way after the last record and at a bad line; only ok tells them
    // apart.
    if (!ok) return SetResultLine(qvlerr::FILE_CORRUPTED, line, reader.GetErrorText());
    return SetResult(0);
}
