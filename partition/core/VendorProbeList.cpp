/*
 * Finds one probe library's entry in an XML list. The stream is first read into a string, because
 * its nesting must be measured before the recursive XML reader may see it. The parsed tree is then
 * searched either for the first probe or by id, and takeEntry copies the chosen element out with
 * its path normalised.
 */
#include "core/VendorProbeList.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <iterator>
#include <sstream>
#include <utility>

#include "core/CoreConstants.h"
#include "core/Utility.h"
#include "core/XmlNesting.h"

namespace TessaroElectronics::TessaroTrustZoneDebug {

namespace pt = boost::property_tree;

namespace {

// The library name and description must be present, though they may be empty. They are checked
// before anything is stored, so a refusal leaves entry unchanged. Without a path element, pathName
// keeps the caller's value.
bool takeEntry(const pt::ptree& probe, VendorProbeEntry& entry)
{
    const auto dllName = probe.get_child_optional(DLL_NAME_TAG);
    const auto description = probe.get_child_optional(DESCRIPTION_TAG);
    if (!dllName || !description) return false;
    entry.dllName = dllName->data();
    entry.description = description->data();
    if (const auto path = probe.get_child_optional(PATH_NAME_TAG)) {
        entry.pathName = path->data();
        // Separators are converted first, so that a final '\' becomes the trailing '/' instead of
        // gaining a second one.
        Utility::fixPath(entry.pathName);
        if (!entry.pathName.empty()) Utility::addTrailingSlash(entry.pathName);
    }
    return true;
}

}  // namespace

bool readVendorProbeEntry(std::istream& xml, const std::string& id, VendorProbeEntry& entry)
{
    std::string text{std::istreambuf_iterator<char>(xml), std::istreambuf_iterator<char>()};
    // Has to come before read_xml, which uses stack for each nested level and could exhaust it on
    // a deep text.
    if (xmlNestsDeeperThan(text, VENDOR_PROBE_LIST_MAX_DEPTH)) return false;
    std::istringstream in(std::move(text));
    pt::ptree document;
    try {
        pt::read_xml(in, document, pt::xml_parser::trim_whitespace);
    } catch (const pt::ptree_error&) {
        return false;
    }
    if (id.empty()) {
        // The top element, whatever its name; comments and declarations are
        // not elements.
        for (const auto& [name, top] : document) {
            // The property tree stores comments under a key that begins with '<'.
            if (name.empty() || name.front() == '<') continue;
            const auto probe = top.get_child_optional(VENDOR_PROBE_TAG);
            // The first real element settles the answer; later siblings are not tried.
            return probe && takeEntry(*probe, entry);
        }
        return false;
    }
    const auto vendors = document.get_child_optional(VENDORS_LIST_ROOT);
    if (!vendors) return false;
    for (const auto& [name, probe] : *vendors) {
        if (name != VENDOR_PROBE_TAG) continue;
        const auto probeId = probe.get_optional<std::string>("<xmlattr>." + VENDOR_PROBE_ID_ATTR);
        // A probe without an id ends the search, so entries after it are not reached.
        if (!probeId) return false;
        // Only the attribute is lowered, so id must already be in lower case. The first match
        // decides, even if takeEntry then refuses it.
        if (Utility::toLowercase(*probeId) == id) return takeEntry(probe, entry);
    }
    return false;
}

}  // namespace TessaroElectronics::TessaroTrustZoneDebug
