/*
 * Loads QVL.dll for the lifetime of one object and looks up its exports by name; QVL_FN takes both
 * type and name from the declared function, so pointers must not outlive the object.
 */
#pragma once

#include <windows.h>

// QVL.dll loaded the way its callers load it.
class QvlDll {
public:
    QvlDll() : module_(LoadLibraryA(QVL_DLL_PATH)) {}
    ~QvlDll()
    {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    QvlDll(const QvlDll&) = delete;
    QvlDll& operator=(const QvlDll&) = delete;

    bool IsLoaded() const { return module_ != nullptr; }
    template <class F>
    F* Get(const char* name) const
    {
        return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

#define QVL_FN(lib, name) (lib).Get<decltype(name)>(#name)
