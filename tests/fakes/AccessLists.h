#pragma once

#include <acl/libacl.h>
#include <sys/acl.h>

#include <string>

namespace test {

// A file's access list in its short text form, "" where none can be read.
inline std::string AccessList(const std::string& path)
{
    const acl_t list = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (list == nullptr) {
        return "";
    }
    char* text = acl_to_any_text(list, nullptr, ',', 0);
    const std::string kept = text != nullptr ? text : "unreadable";
    acl_free(text);
    acl_free(list);
    return kept;
}

// Gives the file the access list of the text; false where its file system
// takes none.
inline bool SetAccessList(const std::string& path, const char* text)
{
    const acl_t list = acl_from_text(text);
    const bool set = list != nullptr && acl_set_file(path.c_str(), ACL_TYPE_ACCESS, list) == 0;
    acl_free(list);
    return set;
}

// An owner and a user named in a list, with the owning group shut out: its
// group bits (the list's mask) are not what the owning group has.
inline constexpr const char* kListWithAUser = "u::rw-,u:4444:rw-,g::---,m::rw-,o::---";

}  // namespace test
