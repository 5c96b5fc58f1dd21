// GROUPS.DAT on disk and the group line parser shared with list retrieval.
#include "core/groups_file.h"
#include "temp_directory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// True when the file was read or written, false when it was left for now; a
// failure fails the test with its text.
bool Done(const Result<bool>& outcome) {
    // EXPECT_TRUE records a failure but does not stop the test, so a failed outcome still returns
    // false. Tests that expect false from Done are therefore also checking that no error was
    // reported.
    EXPECT_TRUE(outcome.Ok()) << outcome.Error();
    return outcome.Ok() && *outcome;
}

// Names in table order, for comparing a whole table at once.
std::vector<std::string> NamesOf(const NewsGroupTable& table) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < table.Count(); ++i)
        names.push_back(table[i].Name);
    return names;
}

// Files left beside GROUPS.DAT by an unfinished save.
std::vector<std::string> StrayFiles(const std::string& directory) {
    // Anything in the directory except GROUPS.DAT counts, GROUPS.DAT.bak included, so a test that
    // expects only a backup must list it.
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name != "GROUPS.DAT")
            stray.push_back(name);
    }
    return stray;
}

class GroupsFile : public ::testing::Test {
protected:
    // Each test gets its own directory and an empty table; Path is where GROUPS.DAT lives in that
    // directory.
    TempWorkDirectory dir{false};
    NewsGroupTable table;
    std::string Path() const { return dir.File("GROUPS.DAT"); }
};

TEST_F(GroupsFile, RoundTripsByteForByte) {
    // Negative numbers and the largest 32-bit value load and are written back unchanged, with CRLF
    // line ends.
    const std::string bytes = "alt.test -1 0\r\n"
                              "comp.lang.c 12 4711\r\n"
                              "de.newusers 0 -25\r\n"
                              "misc.misc -1 2147483647\r\n";
    TempWorkDirectory::Write(Path(), bytes);
    ASSERT_TRUE(Done(LoadGroups(table, dir.Path())));
    ASSERT_EQ(table.Count(), 4u);
    EXPECT_EQ(table[1].Name, "comp.lang.c");
    EXPECT_EQ(table[1].Conference, 12);
    EXPECT_EQ(table[1].LastRead, 4711);
    EXPECT_EQ(table[2].LastRead, -25);

    // The flag is set as an edit would set it, and a successful save clears it.
    table.GroupsChanged = true;
    ASSERT_TRUE(Done(SaveGroups(table, dir.Path())));
    EXPECT_FALSE(table.GroupsChanged);
    // The saved bytes equal the loaded ones, and the save left no temporary file beside them.
    EXPECT_EQ(TempWorkDirectory::Read(Path()), bytes);
    EXPECT_TRUE(StrayFiles(dir.Path()).empty());
}

TEST_F(GroupsFile, EmptyTableSavesEmptyFile) {
    // GroupsChanged is left as a fresh table has it, yet saving the empty table still replaces the
    // old line with an empty file.
    TempWorkDirectory::Write(Path(), "old.group 1 2\r\n");
    ASSERT_TRUE(Done(SaveGroups(table, dir.Path())));
    EXPECT_EQ(TempWorkDirectory::Read(Path()), "");
}

// One damaged GROUPS.DAT each: what loads, how many lines are skipped, and
// that nothing after a damaged line is lost.
struct DamagedFileCase {
    // what names the case and, through TestNameOf, its test. skipped is the count that
    // ParseGroupLines must return and the notice must state.
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
    std::size_t skipped;
};

using namespace std::string_literals;

// A case's description as a test name: its words joined in camel case.
std::string TestNameOf(const char* what) {
    // Each non-alphanumeric character starts a new word whose first letter is upper-cased; other
    // letters are kept as they are. "bare LF line ends" becomes BareLFLineEnds. gtest accepts only
    // letters, digits and underscores in these names, and each name must differ.
    std::string name;
    bool upper = true;
    for (const char* c = what; *c != '\0'; ++c) {
        if (!std::isalnum(static_cast<unsigned char>(*c))) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return name;
}

// Cases with the s suffix are std::string literals of their full length, so a zero byte inside
// stays in the bytes; a plain literal would end at it. A lone CR, CR CR LF, tabs and a missing
// last line end all load. One, two or four fields, letters, and a number beyond 32 bits are each
// skipped, while the $-prefixed number loads.
const DamagedFileCase DamagedFileCases[] = {
    {"bare LF line ends",
     "a.one 1 10\nb.two -1 0\nc.three 3 30\n",
     {"a.one", "b.two", "c.three"},
     0},
    {"bare CR line ends", "a.one 1 10\rb.two -1 0\rc.three 3 30", {"a.one", "b.two", "c.three"}, 0},
    {"mixed line ends",
     "a.one 1 10\r\nb.two -1 0\nc.three 3 30\r\r\nd.four 4 40",
     {"a.one", "b.two", "c.three", "d.four"},
     0},
    {"blank lines and blanks around the words",
     "\r\n  a.one\t1   10  \r\n \t \r\nb.two -1 0\r\n\r\n",
     {"a.one", "b.two"},
     0},
    {"a zero byte inside a line",
     "a.one 1 10\r\nb.t\0wo 2 20\r\nc.three 3 30\r\n"s,
     {"a.one", "c.three"},
     1},
    {"a zero byte ending a line",
     "a.one 1 10\r\nb.two 2 20\0\r\nc.three 3 30\r\n"s,
     {"a.one", "c.three"},
     1},
    {"a run of zero bytes where a block was lost",
     "a.one 1 10\r\nb.t"s + std::string(600, '\0') + "ee 3 30\r\nd.four 4 40\r\n",
     {"a.one", "d.four"},
     1},
    {"a zero byte as the first byte", "\0a.one 1 10\r\nb.two 2 20\r\n"s, {"b.two"}, 1},
    {"garbage lines",
     "a.one 1 10\r\n\x01\x02\xff\xfe\r\nnospace\r\nb.two 2 20\r\n",
     {"a.one", "b.two"},
     2},
    {"damaged numbers",
     "one.number 12\r\nletters.conf x 5\r\nletters.last 3 y\r\n"
     "too.many 3 4 5\r\nhex.numbers $1F 7\r\nhuge 1 99999999999\r\n"
     "no.line.end 4 9",
     {"hex.numbers", "no.line.end"},
     5},
    {"a line that lost its name", "a.one 1 10\r\n 3 30\r\nb.two 2 20\r\n", {"a.one", "b.two"}, 1},
    {"the status line of a server is no group here",
     "215 list follows\r\na.one 1 10\r\n",
     {"a.one"},
     1},
};

class DamagedGroupsFile : public ::testing::TestWithParam<DamagedFileCase> {
protected:
    TempWorkDirectory dir{false};
    NewsGroupTable table;
    std::string Path() const { return dir.File("GROUPS.DAT"); }
};

TEST_P(DamagedGroupsFile, SkipsOnlyTheDamagedLinesAndSavesEverythingElse) {
    const DamagedFileCase& c = GetParam();
    TempWorkDirectory::Write(Path(), c.bytes);
    // The parser alone must return the same count that the load's notice states. With false and
    // true it reads the bytes as GROUPS.DAT lines.
    EXPECT_EQ(ParseGroupLines(table, c.bytes, false, true), c.skipped);
    EXPECT_EQ(NamesOf(table), c.names);

    // The notice starts non-empty, so the check shows that a clean load clears it.
    std::string notice = "stale";
    ASSERT_TRUE(Done(LoadGroups(table, dir.Path(), &notice)));
    ASSERT_EQ(NamesOf(table), c.names);
    // A backup is written only when some line was skipped, and it holds the file's bytes exactly.
    const bool backupKept = fs::exists(Path() + ".bak");
    if (c.skipped == 0) {
        EXPECT_EQ(notice, "");
        EXPECT_FALSE(backupKept);
    } else {
        // The count picks the wording: 1 line ... was skipped, 5 lines ... were skipped.
        EXPECT_EQ(notice, "GROUPS.DAT: " + std::to_string(c.skipped) +
                              (c.skipped == 1 ? " line could not be read and was skipped"
                                              : " lines could not be read and were skipped") +
                              "; the original is kept as GROUPS.DAT.bak");
        ASSERT_TRUE(backupKept);
        EXPECT_EQ(TempWorkDirectory::Read(Path() + ".bak"), c.bytes);
    }

    // The save keeps every group that loaded, each as a clean line.
    table.GroupsChanged = true;
    ASSERT_TRUE(Done(SaveGroups(table, dir.Path())));
    NewsGroupTable reloaded;
    // The saved file reloads with no notice, because every line it holds is now clean.
    ASSERT_TRUE(Done(LoadGroups(reloaded, dir.Path(), &notice)));
    EXPECT_EQ(notice, "");
    EXPECT_EQ(NamesOf(reloaded), c.names);
    if (c.skipped > 0) {
        EXPECT_EQ(TempWorkDirectory::Read(Path() + ".bak"), c.bytes) << "the copy stays";
    }
}

// Each case runs as its own test, named from its description.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedGroupsFile, ::testing::ValuesIn(DamagedFileCases),
                         [](const auto& info) { return TestNameOf(info.param.what); });

TEST_F(GroupsFile, NumbersOfLinesThatLoadAreKept) {
    // The zero byte sits inside the middle line. The lines on either side keep their numbers,
    // including a negative LastRead.
    TempWorkDirectory::Write(Path(), "queued.one 12 4711\nbroken\0 1 1\nqueued.two 0 -25\n"s);
    ASSERT_TRUE(Done(LoadGroups(table, dir.Path())));
    ASSERT_EQ(NamesOf(table), (std::vector<std::string>{"queued.one", "queued.two"}));
    EXPECT_EQ(table[0].Conference, 12);
    EXPECT_EQ(table[0].LastRead, 4711);
    EXPECT_EQ(table[1].Conference, 0);
    EXPECT_EQ(table[1].LastRead, -25);
}

TEST_F(GroupsFile, MissingFileLeavesTableEmpty) {
    // A missing file is no error: the load reports false, leaves the table empty and writes no
    // backup.
    EXPECT_FALSE(Done(LoadGroups(table, dir.Path())));
    EXPECT_TRUE(table.Empty());
    EXPECT_FALSE(fs::exists(Path() + ".bak"));
}

// The copy of a damaged file is written once; later loads of the same bytes
// leave it alone, and a differently damaged file replaces it.
TEST_F(GroupsFile, BackupOfTheSameDamagedFileIsNotWrittenAgain) {
    const std::string damaged = "a.one 1 1\r\nnospace\r\nb.two 2 2\r\n";
    TempWorkDirectory::Write(Path(), damaged);
    ASSERT_TRUE(Done(LoadGroups(table, dir.Path())));
    const std::string backup = Path() + ".bak";
    ASSERT_EQ(TempWorkDirectory::Read(backup), damaged);
    // The backup's time is set two days back, so rewriting it, even with equal bytes, would show
    // as a newer time.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(backup, longAgo);

    std::string notice;
    // The same damage still gives a notice on each load, while the backup stays untouched.
    ASSERT_TRUE(Done(LoadGroups(table, dir.Path(), &notice)));
    EXPECT_NE(notice, "");
    EXPECT_EQ(fs::last_write_time(backup), longAgo) << "the same bytes were written again";

    // Differently damaged bytes replace the backup, and only GROUPS.DAT and its backup remain.
    const std::string otherDamage = "c.three 3 3\r\nx\r\n";
    TempWorkDirectory::Write(Path(), otherDamage);
    ASSERT_TRUE(Done(LoadGroups(table, dir.Path())));
    EXPECT_EQ(TempWorkDirectory::Read(backup), otherDamage);
    EXPECT_EQ(StrayFiles(dir.Path()), std::vector<std::string>{"GROUPS.DAT.bak"});
}

// When no copy can be kept, the lines are not dropped: GROUPS.DAT stays as it
// is until a copy can be written.
TEST_F(GroupsFile, DamagedFileIsNotReplacedWhileNoCopyCanBeKept) {
    const std::string damaged = "a.one 1 1\r\nnospace\r\n";
    TempWorkDirectory::Write(Path(), damaged);
    // A directory at the backup's path makes the copy impossible to write.
    fs::create_directory(Path() + ".bak");
    std::string notice;
    ASSERT_TRUE(Done(LoadGroups(table, dir.Path(), &notice)));
    EXPECT_NE(notice.find("could not be kept as GROUPS.DAT.bak"), std::string::npos) << notice;
    // The load keeps the original bytes in UnkeptOriginal, still owed to the backup.
    EXPECT_TRUE(table.UnkeptOriginal.has_value());

    table.GroupsChanged = true;
    // The save refuses with an error and leaves both GROUPS.DAT and the changed flag as they were.
    EXPECT_FALSE(SaveGroups(table, dir.Path()).Ok());
    EXPECT_TRUE(table.GroupsChanged);
    EXPECT_EQ(TempWorkDirectory::Read(Path()), damaged);

    // Once the copy can be written, the save writes it first.
    fs::remove(Path() + ".bak");
    table.Clear(); // as Get All Newsgroups does: the copy is still owed
    table.Append("from.server", -1, 0);
    // With the path free, one save writes the old damaged bytes to the backup first, then the new
    // file, and the owed copy is cleared.
    ASSERT_TRUE(Done(SaveGroups(table, dir.Path())));
    EXPECT_EQ(TempWorkDirectory::Read(Path() + ".bak"), damaged);
    EXPECT_EQ(TempWorkDirectory::Read(Path()), "from.server -1 0\r\n");
    EXPECT_FALSE(table.UnkeptOriginal.has_value());
}

TEST_F(GroupsFile, LoadReplacesWhatTheTableHeld) {
    // A load drops whatever the table held before.
    table.Append("stale", 1, 1);
    TempWorkDirectory::Write(Path(), "fresh -1 0\r\n");
    ASSERT_TRUE(Done(LoadGroups(table, dir.Path())));
    EXPECT_EQ(NamesOf(table), std::vector<std::string>{"fresh"});
}

TEST_F(GroupsFile, SaveThatCannotReplaceTheFileFailsQuietlyAndStaysChanged) {
    // A non-empty directory stands where GROUPS.DAT goes, so the file cannot be replaced.
    fs::create_directory(Path());
    TempWorkDirectory::Write(Path() + "/inside", "x");
    table.Append("a.b", 1, 2);
    table.GroupsChanged = true;
    // Done also requires no error, so this save reports false rather than a failure and keeps
    // GroupsChanged set for a later try.
    EXPECT_FALSE(Done(SaveGroups(table, dir.Path())));
    EXPECT_TRUE(table.GroupsChanged);
    EXPECT_TRUE(fs::is_directory(Path()));
    // Nothing the save wrote beside the file is left behind.
    EXPECT_TRUE(StrayFiles(dir.Path()).empty());
}

// A write that fails halfway (here: the file size limit, as a full disk would)
// must leave the old GROUPS.DAT whole.
TEST_F(GroupsFile, FailedWriteKeepsOldFileWholeAndStaysChanged) {
    const std::string old = "old.group 3 33\r\n";
    TempWorkDirectory::Write(Path(), old);
    // 200 lines of 20 to 27 bytes each are well past the 512-byte limit set below.
    for (int i = 0; i < 200; ++i)
        table.Append("group.number." + std::to_string(i), i, i * 10);
    table.GroupsChanged = true;

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised back.
    small.rlim_cur = 512;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Result<bool> written = SaveGroups(table, dir.Path());
    // The limit and the handler are restored at once, before any check runs, so nothing else in
    // the test runs under the small limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written.Ok());
    EXPECT_NE(written.Error().find("GROUPS.DAT"), std::string::npos);
    EXPECT_TRUE(table.GroupsChanged);
    // The old file is intact and no partial copy remains, so the new bytes never replaced it.
    EXPECT_EQ(TempWorkDirectory::Read(Path()), old);
    EXPECT_TRUE(StrayFiles(dir.Path()).empty());
}

TEST_F(GroupsFile, SaveReplacesTheFileASymbolicLinkNames) {
    fs::create_directory(dir.File("real"));
    TempWorkDirectory::Write(dir.File("real/GROUPS.DAT"), "old 1 1\r\n");
    // GROUPS.DAT is a symbolic link to real/GROUPS.DAT.
    fs::create_symlink(dir.File("real/GROUPS.DAT"), Path());
    table.Append("new", 2, 2);
    ASSERT_TRUE(Done(SaveGroups(table, dir.Path())));
    // The save writes to the file the link names and leaves the link in place.
    EXPECT_TRUE(fs::is_symlink(Path()));
    EXPECT_EQ(TempWorkDirectory::Read(dir.File("real/GROUPS.DAT")), "new 2 2\r\n");
}

// Runs `action`, which must not wait on the named pipe at fifoPath; if it
// does, the pipe is opened for writing and closed so the action ends, and the
// test fails.
template <typename Action> void ExpectNoWaitOnPipe(const std::string& fifoPath, Action action) {
    // The action runs on another thread, so the test can notice a wait instead of hanging on it.
    auto done = std::async(std::launch::async, action);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "waited on the named pipe " << fifoPath;
        // A reader blocked while opening a FIFO is released once a writer opens it. With
        // O_NONBLOCK the open fails at once when no reader is waiting, so this step cannot block
        // either.
        const int fd = ::open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // get waits for the action to end and rethrows any exception it threw.
    done.get();
}

TEST_F(GroupsFile, NamedPipeIsRefusedWithoutBeingOpened) {
    // GROUPS.DAT is a named pipe, and opening it for reading would block until some writer
    // appeared.
    ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);
    // The table holds an entry, so the check below shows that a refused load leaves the table as
    // it was.
    table.Append("kept", 1, 1);
    ExpectNoWaitOnPipe(Path(), [&] {
        const Result<bool> loaded = LoadGroups(table, dir.Path());
        EXPECT_FALSE(loaded.Ok()) << "a named pipe loaded";
        EXPECT_EQ(loaded.Error(),
                  Path() + " is a named pipe, not a regular file; it is not opened");
    });
    EXPECT_EQ(NamesOf(table), std::vector<std::string>{"kept"});

    // Nor is it replaced.
    table.GroupsChanged = true;
    // The save too returns false without an error and without waiting. The pipe stays, no
    // temporary file remains, and the table still counts as changed.
    ExpectNoWaitOnPipe(Path(), [&] { EXPECT_FALSE(Done(SaveGroups(table, dir.Path()))); });
    EXPECT_TRUE(fs::is_fifo(Path()));
    EXPECT_TRUE(table.GroupsChanged);
    EXPECT_TRUE(StrayFiles(dir.Path()).empty());
}

TEST_F(GroupsFile, DeviceAndDirectoryAreRefused) {
    // A device node of its own (the null device's numbers), reached through a
    // link as a hostile GROUPS.DAT would be; where no node may be made, the
    // directory half still runs.
    const std::string device = dir.File("null-device");
    // Making a character device usually needs privileges; when mknod fails, this half is skipped.
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        fs::create_symlink(device, Path());
        EXPECT_FALSE(LoadGroups(table, dir.Path()).Ok());
        table.Append("a", 1, 1);
        table.GroupsChanged = true;
        // Saving reports false and must not replace the device the link names.
        EXPECT_FALSE(Done(SaveGroups(table, dir.Path())));
        EXPECT_TRUE(fs::is_character_file(device)) << "the device was replaced";
        // Both are removed, so the directory half below starts with nothing at GROUPS.DAT.
        fs::remove(Path());
        fs::remove(device);
    }

    // A directory at the path is refused with an error saying so.
    fs::create_directory(Path());
    const Result<bool> loaded = LoadGroups(table, dir.Path());
    ASSERT_FALSE(loaded.Ok()) << "a directory loaded";
    EXPECT_NE(loaded.Error().find("is a directory"), std::string::npos) << loaded.Error();
}

TEST(ParseServerList, GetAllTakesEveryNamedLineUnqueued) {
    NewsGroupTable table;
    table.Append("old.entry", 5, 50);
    // true, true reads a server list that replaces the table. old.entry is dropped, a name listed
    // twice is kept twice, and the status line and the closing dot are not groups.
    ParseGroupLines(table,
                    "215 list of newsgroups follows\r\n"
                    "zz.last 10 1 y\r\n"
                    "aa.first 0000000003 0000000001 m\r\n"
                    "zz.last 10 1 y\r\n"
                    ".\r\n",
                    true, true);
    ASSERT_EQ(NamesOf(table), (std::vector<std::string>{"zz.last", "aa.first", "zz.last"}));
    // New entries get conference -1 and LastRead 0. Each server line gives high and low, and
    // leading zeros are ignored: 0000000003 is 3.
    EXPECT_EQ(table[1].Conference, -1);
    EXPECT_EQ(table[1].LastRead, 0);
    EXPECT_EQ(table[0].EstimatedArticles, 10); // high - low + 1
    EXPECT_EQ(table[1].EstimatedArticles, 3);
}

// The estimates live beside GROUPS.DAT, whose lines keep their three fields.
TEST_F(GroupsFile, ArticleEstimatesSurviveASaveBesideAnUnchangedGroupsFile) {
    // Append returns the new entry, so the estimate is set in place.
    table.Append("alt.big", -1, 0).EstimatedArticles = 1200;
    table.Append("alt.unknown", 3, 7);
    ASSERT_TRUE(SaveGroups(table, dir.Path()).Ok());
    // The file holds only the three fields per line.
    EXPECT_EQ(TempWorkDirectory::Read(Path()), "alt.big -1 0\r\nalt.unknown 3 7\r\n");
    NewsGroupTable loaded;
    ASSERT_TRUE(LoadGroups(loaded, dir.Path()).Ok());
    ASSERT_EQ(loaded.Count(), 2u);
    // The estimates come back after a load, and a group with none reads -1.
    EXPECT_EQ(loaded[0].EstimatedArticles, 1200);
    EXPECT_EQ(loaded[1].EstimatedArticles, -1);
}

TEST(ParseServerList, MergeKeepsExistingEntriesAndAppendsNewNamesInListOrder) {
    NewsGroupTable table;
    table.Append("comp.lang.c", 4, 400);
    table.Append("alt.test", -1, 7);
    // true, false merges a server list. Existing entries keep their numbers, and a new name is
    // appended once, in list order, even when listed twice. Names compare with case, so Alt.Test
    // is new, and a one-word line adds nothing.
    ParseGroupLines(table,
                    "231 list of new newsgroups follows\r\n"
                    "new.zulu 5 1 y\r\n"
                    "comp.lang.c 99 1 y\r\n"
                    "Alt.Test 3 1 y\r\n"
                    "justaname\r\n"
                    "new.alpha 2 1 m\r\n"
                    "new.zulu 5 1 y\r\n"
                    ".\r\n",
                    true, false);
    ASSERT_EQ(NamesOf(table), (std::vector<std::string>{"comp.lang.c", "alt.test", "new.zulu",
                                                        "Alt.Test", "new.alpha"}));
    EXPECT_EQ(table[0].Conference, 4);
    EXPECT_EQ(table[0].LastRead, 400);
    EXPECT_EQ(table[1].LastRead, 7);
    EXPECT_EQ(table[3].Conference, -1);
}

TEST(ParseServerList, DamagedLinesAreSkippedCountedAndTheListGoesOn) {
    NewsGroupTable table;
    // Two lines are damaged: the one with a zero byte and the one with only a name. A bare LF line
    // end, the blank line and the closing dot are not counted.
    const std::string list = "aa.first 3 1 y\r\n"
                             "bb.\0broken 3 1 y\r\n"s
                             "justaname\r\n"
                             "cc.lf 3 1 y\n"
                             "\r\n"
                             "dd.last 3 1 m\r\n"
                             ".\r\n";
    EXPECT_EQ(ParseGroupLines(table, list, true, true), 2u);
    EXPECT_EQ(NamesOf(table), (std::vector<std::string>{"aa.first", "cc.lf", "dd.last"}));

    // Merging counts the same way.
    table.Append("new.one", -1, 0);
    EXPECT_EQ(
        ParseGroupLines(table, "x\0y 1 1 y\r\nnew.one 1 1 y\r\nnew.two 1 1 y\r\n"s, true, false),
        1u);
    EXPECT_EQ(NamesOf(table),
              (std::vector<std::string>{"aa.first", "cc.lf", "dd.last", "new.one", "new.two"}));
}

// A zero byte early in a long list once cut the whole table to the two groups
// before it.
TEST(ParseServerList, ZeroByteInALongListCostsOnlyItsLine) {
    std::string list;
    // Reserves about 24 bytes a line for the 200001 lines.
    list.reserve(200001 * 24);
    // The damaged line follows group.number.1, early in the list.
    for (int i = 0; i < 200001; ++i) {
        list += "group.number." + std::to_string(i) + " 10 1 y\r\n";
        if (i == 1)
            list += "damaged\0line 10 1 y\r\n"s;
    }
    NewsGroupTable table;
    EXPECT_EQ(ParseGroupLines(table, list, true, true), 1u);
    ASSERT_EQ(table.Count(), 200001u);
    // Index 2 being group.number.2 shows that the damaged line took no place in the table.
    EXPECT_EQ(table[2].Name, "group.number.2");
    EXPECT_EQ(table[200000].Name, "group.number.200000");
}

TEST(ParseServerList, EmptyDocumentEmptiesTheTableOnReplace) {
    NewsGroupTable table;
    table.Append("gone", 1, 1);
    // Replacing with an empty document leaves the table empty instead of keeping the old entry.
    ParseGroupLines(table, "", true, true);
    EXPECT_TRUE(table.Empty());
}

} // namespace
