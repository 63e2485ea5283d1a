/*
 * Construction saves and clears the listed locale variables, set then defines what a test needs,
 * and destruction restores the saved values. The environment belongs to the whole process, so two
 * live objects must be nested.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// Sets the locale variables of the environment for one test and puts the
// previous ones back afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment()
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // Copied before unsetenv, which can invalidate the pointer. A variable set to empty
            // text is saved too, and so differs from an unset one.
            if (value) saved[name] = value;
            unsetenv(name);
        }
    }

    ~LocaleEnvironment()
    {
        for (const char* name : names) {
            const auto found = saved.find(name);
            if (found == saved.end()) {
                unsetenv(name);
            } else {
                setenv(name, found->second.c_str(), 1);
            }
        }
    }

    LocaleEnvironment(const LocaleEnvironment&) = delete;
    LocaleEnvironment& operator=(const LocaleEnvironment&) = delete;

    // Only variables in names are restored afterwards.
    void set(const char* name, const char* value) { setenv(name, value, 1); }

private:
    static constexpr const char* names[] = {
        "LC_ALL",     "LANG",         "LC_CTYPE",   "LC_NUMERIC",   "LC_TIME",        "LC_COLLATE",
        "LC_MONETARY", "LC_MESSAGES", "LC_PAPER",   "LC_NAME",      "LC_ADDRESS",     "LC_TELEPHONE",
        "LC_MEASUREMENT", "LC_IDENTIFICATION",
    };
    std::map<std::string, std::string> saved;
};
