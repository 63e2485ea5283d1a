// Compiles the JSON library into this layer (Debian ships it header-only
// unless its separate development package is installed).
#include <boost/json/src.hpp>
