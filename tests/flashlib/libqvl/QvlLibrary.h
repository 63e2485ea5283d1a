/*
 * Holds the shared library open for the object's lifetime; pointers taken through it must not be
 * called after the destructor.
 */
#pragma once

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "api/core/QVL.h"
#include "api/core/Types.h"

// The built libQVL.so, loaded the way its callers load it.
class QvlLibrary {
public:
    QvlLibrary() : handle_(dlopen(QVL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~QvlLibrary()
    {
        if (handle_ != nullptr) dlclose(handle_);
    }
    bool IsLoaded() const { return handle_ != nullptr; }

    template <class F>
    F* Get(const char* name) const
    {
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

private:
    void* handle_;
};

// The name serves twice, as the pointer's type and the symbol looked up.
#define QVL_FN(lib, name) (lib).Get<decltype(name)>(#name)
