// Reads one runtime-dependency file.
#pragma once

#include <boost/json/object.hpp>

#include <string>

#include "core/JsonSupportFileInfoEntry.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

class JsonSupportFileParser {
public:
    virtual ~JsonSupportFileParser() = default;

    // False, with the entry untouched, for a missing, unreadable or empty
    // file, invalid JSON or a root that is no object.
    static bool parseJsonSupportFile(const std::string& path, JsonSupportFileInfoEntry& entry);
    // The same for a file's content.
    static bool parseJsonSupportText(const std::string& text, JsonSupportFileInfoEntry& entry);
    // Members that are missing or of another type count as absent.
    static JsonSupportFileInfoEntry readInformationFromJsonObject(const boost::json::object& root);
};

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
