#include "console/BrsaMain.h"

int main(int argc, char** argv) { return TessaroElectronics::HALOConsole::runConsole(argc, argv); }
