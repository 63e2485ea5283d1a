#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "api/core/Utility.h"
#include "fakes/ExternalLoaderFile.h"

// An external-loader configuration of `area` and a library of `librarySize`
// bytes, with one more data byte 0x5A at `address`, far behind them.
inline std::string WriteConfigurationWithFarByte(const ParameterArea& area, u32 librarySize, u32 address,
                                                 const std::string& name)
{
    const std::string near = WriteConfiguration(area, librarySize, name + "_near");
    const std::string base = ::testing::TempDir() + "/elc_" + name;
    std::ofstream(base + ".bin", std::ios::binary).put('\x5A');
    const std::string command = "srec_cat " + near + " -intel " + base + ".bin -binary -offset " +
                                string_Format("0x%08X", address) + " -o " + base + ".hex -intel";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return base + ".hex";
}
