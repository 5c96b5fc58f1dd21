// Get All Newsgroups, Get New Newsgroups and the queue list against the local
// news server that scripts/newsd runs.
#include "core/groups_file.h"
#include "core/queue_list.h"
#include "nntp/newsgroup_list_retrieval.h"
#include "support/local_news_server.h"
#include "support/recording_views.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <QDate>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A name no earlier run has created.
std::string FreshGroupName(const char* stem) {
    // The process id plus the current milliseconds keep names apart across runs and across
    // processes running at once.
    return std::string("zandrel.test.") + stem + "." + std::to_string(::getpid()) + "x" +
           std::to_string(QDateTime::currentMSecsSinceEpoch());
}

// Each test gets a live connection made in SetUp and closed in TearDown, an empty work directory,
// and a table starting empty.
class NewsgroupListE2E : public ::testing::Test {
protected:
    void SetUp() override {
        settings.NntpServer = "127.0.0.1";
        settings.NntpPort = NewsdPort();
        // By default the last list date is today. The first test sets it back ten days to see Get
        // All move it forward.
        settings.LastGetGroups = QDate::currentDate();
        connection = std::make_unique<NewsConnection>(settings, view);
        connection->ConnectAndWait();
        // An assertion in SetUp skips the test body when no server answered.
        ASSERT_FALSE(connection->Disconnected()) << "no news server: start scripts/newsd";
    }
    // Disconnects only if SetUp got as far as creating the connection.
    void TearDown() override {
        if (connection)
            connection->DisconnectAndWait();
    }

    // Every question Get All asks gets the same answer and is recorded in order. gridFills counts
    // the grid refresh callbacks.
    bool GetAll(bool answer = true) {
        return GetAllNewsgroups(
            *connection, table, settings, dir.Path(),
            [this, answer](const std::string& question) {
                questions.push_back(question);
                return answer;
            },
            [this] { ++gridFills; });
    }
    bool GetNew() {
        return GetNewNewsgroups(*connection, table, settings, dir.Path(), [this] { ++gridFills; });
    }
    // Returns Count() for a missing name, so IndexOf(name) < Count() means the name is present.
    std::size_t IndexOf(const std::string& name) const {
        for (std::size_t i = 0; i < table.Count(); ++i) {
            if (table[i].Name == name)
                return i;
        }
        return table.Count();
    }

    TempWorkDirectory dir{false};
    Settings settings;
    RecordingConnectionView view;
    std::unique_ptr<NewsConnection> connection;
    NewsGroupTable table;
    std::vector<std::string> questions;
    int gridFills = 0;
};

// local.only is not on the server and should not survive Get All. Every listed group then has
// conference -1 and last read 0.
TEST_F(NewsgroupListE2E, GetAllFillsTheTableSortedAndStoresFileAndDate) {
    const std::string created = FreshGroupName("all");
    Newsd("newgroup " + created);
    table.Append("local.only", 3, 30);
    settings.LastGetGroups = QDate::currentDate().addDays(-10);

    ASSERT_TRUE(GetAll());
    // One question, because the table was not empty. Compare the empty table later, where none is
    // asked.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(gridFills, 1);
    ASSERT_GT(table.Count(), 1u);
    EXPECT_LT(IndexOf(created), table.Count());
    EXPECT_EQ(IndexOf("local.only"), table.Count());
    for (std::size_t i = 0; i < table.Count(); ++i) {
        EXPECT_EQ(table[i].Conference, -1);
        EXPECT_EQ(table[i].LastRead, 0);
        if (i > 0) {
            EXPECT_FALSE(NewsgroupNameLess(table[i].Name, table[i - 1].Name)) << table[i].Name;
        }
    }

    // GROUPS.DAT holds the table as it is now; the date is today's.
    NewsGroupTable saved;
    const Result<bool> loaded = LoadGroups(saved, dir.Path());
    ASSERT_TRUE(loaded.Ok() && *loaded) << loaded.Error();
    ASSERT_EQ(saved.Count(), table.Count());
    EXPECT_EQ(saved[0].Name, table[0].Name);
    EXPECT_FALSE(table.GroupsChanged);
    EXPECT_EQ(settings.LastGetGroups, QDate::currentDate());
    const std::string ini = TempWorkDirectory::Read(dir.File("ZANDREL.INI"));
    EXPECT_NE(ini.find(FormatSettingsDate(QDate::currentDate())), std::string::npos) << ini;
    EXPECT_EQ(view.LastText(), "Getting list of groups: Done");
}

// Answering no leaves the table, GROUPS.DAT and the grid untouched, and Get All returns false.
TEST_F(NewsgroupListE2E, GetAllAnsweredNoChangesNothing) {
    table.Append("local.only", 3, 30);
    EXPECT_FALSE(GetAll(false));
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table[0].Conference, 3);
    EXPECT_FALSE(fs::exists(dir.File("GROUPS.DAT")));
    EXPECT_EQ(gridFills, 0);
}

TEST_F(NewsgroupListE2E, GetNewAppendsCreatedGroupAndKeepsExistingEntries) {
    ASSERT_TRUE(GetAll());
    EXPECT_TRUE(questions.empty()); // the table was empty
    ASSERT_GE(table.Count(), 2u);
    table[0].Conference = 7;
    table[0].LastRead = 70;
    // A negative last read value is set here to show that Get New keeps it as it is.
    table[1].LastRead = -5;
    const std::size_t before = table.Count();
    const std::string first = table[0].Name;

    const std::string created = FreshGroupName("new");
    Newsd("newgroup " + created);
    ASSERT_TRUE(GetNew());
    ASSERT_GT(table.Count(), before);
    // A new group goes to the end of the table rather than into sorted order.
    EXPECT_GE(IndexOf(created), before); // appended, not sorted in
    EXPECT_LT(IndexOf(created), table.Count());
    EXPECT_EQ(table[0].Name, first);
    EXPECT_EQ(table[0].Conference, 7);
    EXPECT_EQ(table[0].LastRead, 70);
    EXPECT_EQ(table[1].LastRead, -5);
    // Groups made earlier today are listed again and skipped by name.
    std::set<std::string> names;
    for (std::size_t i = 0; i < table.Count(); ++i)
        EXPECT_TRUE(names.insert(table[i].Name).second) << "twice: " << table[i].Name;
    EXPECT_EQ(view.LastText(), "Getting List of New Groups: Done");
}

// Queued entries, those given a conference, are exported and Get All then resets the table. Import
// restores conference and last read by name for the two groups still listed. gone.from.server is
// not brought back.
TEST_F(NewsgroupListE2E, QueueSurvivesGetAllThroughExportAndImport) {
    ASSERT_TRUE(GetAll());
    ASSERT_GE(table.Count(), 2u);
    table[0].Conference = 1;
    table[0].LastRead = 11;
    table[table.Count() - 1].Conference = 2;
    table[table.Count() - 1].LastRead = 22;
    table.Append("gone.from.server", 3, 33);
    const std::string firstName = table[0].Name;
    const std::string lastName = table[table.Count() - 2].Name;
    ExportQueuedNewsgroups(table, dir.Path());

    ASSERT_TRUE(GetAll());
    EXPECT_EQ(IndexOf("gone.from.server"), table.Count());
    const auto changed = ImportQueuedNewsgroups(
        table, dir.Path(), [](const std::string&) { return true; },
        [](const std::string& message) { ADD_FAILURE() << message; });
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_EQ(table[IndexOf(firstName)].Conference, 1);
    EXPECT_EQ(table[IndexOf(firstName)].LastRead, 11);
    EXPECT_EQ(table[IndexOf(lastName)].Conference, 2);
    EXPECT_EQ(table[IndexOf(lastName)].LastRead, 22);
    EXPECT_EQ(IndexOf("gone.from.server"), table.Count());
    EXPECT_TRUE(table.GroupsChanged);
}

} // namespace
