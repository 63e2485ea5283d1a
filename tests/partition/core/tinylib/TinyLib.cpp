// Exports one function under its unmangled name, for lookups at run time.
extern "C" __attribute__((visibility("default"))) int tinyAnswer()
{
    return 42;
}
