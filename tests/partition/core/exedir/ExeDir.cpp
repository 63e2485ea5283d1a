/*
 * Prints the running program's directory as IPal reports it, without a newline.
 */
#include <cstdio>

#include "core/IPal.h"

int main()
{
    std::fputs(TessaroElectronics::TessaroTrustZoneDebug::IPal::get()->CurrentExecutableDirectory().c_str(), stdout);
    return 0;
}
