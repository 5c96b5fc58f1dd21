// The files of one start directory belong to one run at a time, and what the
// program creates there is the user's alone.
#include "atomic_file.h"
#include "real_directory.h"
#include "run_lock.h"

#include "support/temp_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(RunLock, ASecondRunInTheDirectoryIsToldWhoHoldsIt) {
    TempWorkDirectory dir(false);
    // A lock file a dead process left, its number still in it, blocks nothing.
    TempWorkDirectory::Write(dir.File(RunLock::FileName), "999999999\n");
    auto first = RunLock::Acquire(dir.Path());
    ASSERT_TRUE(first) << first.Error();

    const auto second = RunLock::Acquire(dir.Path());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.Error(), "Zandrel is already running in " + dir.Path() + " (process " +
                                  std::to_string(::getpid()) + ")");

    { const RunLock released = std::move(first).Value(); }
    EXPECT_TRUE(RunLock::Acquire(dir.Path()));
}

TEST(RealDirectory, ALinkIsNamedWithItsTarget) {
    TempWorkDirectory dir(false);
    fs::create_directory(dir.File("real"));
    fs::create_directory_symlink(dir.File("real"), dir.File("TEMP"));
    EXPECT_EQ(SymbolicLinkProblem(dir.File("real"), "TEMP"), "");
    EXPECT_EQ(SymbolicLinkProblem(dir.File("missing"), "TEMP"), "");
    for (const std::string& path : {dir.File("TEMP"), dir.File("TEMP/")})
        EXPECT_THAT(
            SymbolicLinkProblem(path, "TEMP"),
            HasSubstr("TEMP " + dir.File("TEMP") + " is a symbolic link to " + dir.File("real")));
}

TEST(WriteFileAtomically, ANewFileIsTheUsersAloneWhateverTheUmask) {
    TempWorkDirectory dir(false);
    const mode_t previous = ::umask(022);
    const bool written = WriteFileAtomically(dir.File("ZANDREL.INI"), "Password=x").ok();
    ::umask(previous);
    ASSERT_TRUE(written);
    struct stat status {};
    ASSERT_EQ(::stat(dir.File("ZANDREL.INI").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}
