#pragma once

// Base of classes whose objects own state that must not be duplicated
// (keys, open files, devices). Derive privately.
class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};
