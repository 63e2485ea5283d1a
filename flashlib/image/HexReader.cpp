#include "image/HexReader.h"

#include "api/core/Utility.h"

bool AbstractHexReader::NextLine(u32& lineNumber)
{
    while (text_.ReadLine(line_, LINE_SIZE, &lineNumber)) {
        if (hex_TrimRight(line_) != 0) return true;
    }
    return false;
}
