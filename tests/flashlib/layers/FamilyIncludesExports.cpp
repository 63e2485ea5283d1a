// Must not build: families never reach the exports.
#include "api/exports/ExportSupport.h"
