// Must not build: links report through their event sink, not the session's event control.
#include "api/EventControl.h"
