/*
 * Turns one dependency file into an entry in three stages: the path overload reads the file, the
 * text overload parses it, and the object reader collects name, version and the location for each
 * platform object. Failures come back as false rather than as exceptions from the parser, and the
 * caller's entry is assigned only after the parse has succeeded.
 */
#include "core/JsonSupportFileParser.h"

#include <boost/filesystem/operations.hpp>
#include <boost/json/parse.hpp>

#include "core/CoreConstants.h"
#include "core/Utility.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace {

std::string stringMember(const boost::json::object& object, const std::string& key)
{
    // if_contains gives a null pointer for an absent key, so an absent member, one of another type
    // and an empty string all end as the same empty result.
    const boost::json::value* member = object.if_contains(key);
    if (member == nullptr || !member->is_string()) return {};
    const boost::json::string& text = member->get_string();
    return std::string(text.data(), text.size());
}

}  // namespace

bool JsonSupportFileParser::parseJsonSupportFile(const std::string& path, JsonSupportFileInfoEntry& entry)
{
    boost::system::error_code error;
    // The overload with an error code does not throw on a failing file system query; such a
    // failure counts as a missing file.
    if (!boost::filesystem::exists(path, error)) return false;
    return parseJsonSupportText(Utility::readFileIntoString(path), entry);
}

bool JsonSupportFileParser::parseJsonSupportText(const std::string& text, JsonSupportFileInfoEntry& entry)
{
    if (text.empty()) return false;
    // Strict JSON: no comments, no trailing commas, valid UTF-8 only.
    boost::json::parse_options options;
    // A document nested deeper than 32 levels fails the parse and gives false.
    options.max_depth = 32;
    boost::system::error_code error;
    const boost::json::value root = boost::json::parse(text, error, {}, options);
    if (error || !root.is_object()) return false;
    entry = readInformationFromJsonObject(root.get_object());
    return true;
}

JsonSupportFileInfoEntry JsonSupportFileParser::readInformationFromJsonObject(const boost::json::object& root)
{
    JsonSupportFileInfoEntry entry(stringMember(root, NAME_JSON_KEY), stringMember(root, VERSION_JSON_KEY));
    const boost::json::value* platforms = root.if_contains(PLATFORMS_JSON_KEY);
    if (platforms == nullptr || !platforms->is_object()) return entry;
    for (const auto& platform : platforms->get_object()) {
        // One malformed platform is passed over without losing the others.
        if (!platform.value().is_object()) continue;
        const boost::json::object& location = platform.value().get_object();
        std::string path = stringMember(location, PATH_JSON_KEY);
        Utility::addTrailingSlash(path);
        Utility::fixPath(path);
        const std::string key(platform.key().data(), platform.key().size());
        entry.addRelativeFilePathForPlatform(key, path);
        // Path and file name are stored under the same platform key; without a file member the
        // name handed over is empty.
        entry.addFileNameForPlatform(key, stringMember(location, FILE_JSON_KEY));
    }
    return entry;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
