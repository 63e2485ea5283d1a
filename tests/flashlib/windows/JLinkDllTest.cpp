// Binding the J-Link library: the stand-ins lie beside this program.
#include <windows.h>

#include <gtest/gtest.h>

#include "api/core/Utility.h"
#include "link/JLinkDll.h"

namespace {

TEST(JLinkDllTest, TheLibraryBesideTheProgramIsBoundAndLoadAndUnloadRepeatSafely)
{
    JLinkDll binding("jlinkarm.dll");
    binding.Unload();  // nothing held: nothing happens
    EXPECT_FALSE(binding.IsLoaded());
    binding.Load();
    ASSERT_TRUE(binding.IsLoaded());
    binding.Load();
    EXPECT_TRUE(binding.IsLoaded());
    binding.Unload();
    EXPECT_FALSE(binding.IsLoaded());
    binding.Unload();
    EXPECT_FALSE(binding.IsLoaded());
}

TEST(JLinkDllTest, ALibraryLackingANameStaysOpenButNotBoundUntilUnloaded)
{
    const char* file = "jlinkarm_incomplete.dll";
    JLinkDll binding(file);
    binding.Load();
    EXPECT_FALSE(binding.IsLoaded());
    EXPECT_NE(GetModuleHandleA(file), nullptr);
    EXPECT_NE(binding.Functions().GetDLLVersion, nullptr);  // what it has stays bound
    // Looked up again, the earlier reference is let go first: none is left behind.
    binding.Load();
    EXPECT_FALSE(binding.IsLoaded());
    binding.Unload();
    EXPECT_EQ(GetModuleHandleA(file), nullptr);
}

TEST(JLinkDllTest, ABareNameIsNotLookedUpInTheCurrentFolder)
{
    // The stand-in is not in the program's folder under this name but in the
    // current one; the search must not find it there.
    const std::string folder = GetCurrentExecutableDirectory();
    const std::string copy = folder + "cwd\\jlinkarm_cwd.dll";
    CreateDirectoryA((folder + "cwd").c_str(), nullptr);
    ASSERT_TRUE(CopyFileA((folder + "jlinkarm.dll").c_str(), copy.c_str(), FALSE));
    char kept[MAX_PATH];
    GetCurrentDirectoryA(sizeof(kept), kept);
    SetCurrentDirectoryA((folder + "cwd").c_str());
    JLinkDll binding("jlinkarm_cwd.dll");
    binding.Load();
    EXPECT_FALSE(binding.IsLoaded());
    SetCurrentDirectoryA(kept);
    binding.Unload();
    DeleteFileA(copy.c_str());
    RemoveDirectoryA((folder + "cwd").c_str());
}

}  // namespace
