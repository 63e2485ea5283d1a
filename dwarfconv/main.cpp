/*
 * Passes the arguments to runConverter and returns its exit code.
 */
#include "program/ConverterMain.h"

int main(int argc, char** argv)
{
    return dwc::runConverter(argc, argv);
}
