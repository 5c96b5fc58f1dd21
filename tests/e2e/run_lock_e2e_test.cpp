// Two `zandrel BATCH` started together in one directory (two cron lines, or
// cron while the window is open): one runs, the other says why and ends, and
// every article reaches the packet once. And a run whose standard output
// nobody reads still does its work.
#include "support/blocking_nntp_client.h"
#include "support/latency_proxy.h"
#include "support/local_news_server.h"
#include "support/program_path.h"
#include "support/reply_packet_builder.h"
#include "support/temp_directory.h"

#include <QElapsedTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

extern char** environ;

namespace {

struct Started {
    pid_t pid = -1;
    int errorPipe = -1;
};

// Starts the batch run in directory with its standard output going to
// outputFd and its standard error into a pipe.
Started StartBatch(const std::string& directory, int outputFd) {
    int errors[2];
    if (::pipe(errors) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            text.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(text);
    }
    std::vector<char*> envp;
    for (std::string& text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string program = ZandrelProgram();
    char batch[] = "BATCH";
    char* argv[] = {const_cast<char*>(program.c_str()), batch, nullptr};
    Started started;
    if (posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        started.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    started.errorPipe = errors[0];
    return started;
}

struct Finished {
    int status = -1;
    std::string errors;
};

Finished Wait(Started started) {
    Finished finished;
    char buffer[4096];
    for (ssize_t n; (n = ::read(started.errorPipe, buffer, sizeof buffer)) > 0;)
        finished.errors.append(buffer, static_cast<std::size_t>(n));
    ::close(started.errorPipe);
    ::waitpid(started.pid, &finished.status, 0);
    return finished;
}

class BatchInOneDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        group = UniqueGroupName("zandrel.lock") + ".in";
        ASSERT_TRUE(NewsdSucceeds("newgroup " + group)) << "is scripts/newsd running?";
        BlockingNntpClient client;
        ASSERT_TRUE(client.connect("127.0.0.1", 119)) << client.lastReply();
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(client
                            .post("From: Ann <ann@example.org>\r\nNewsgroups: " + group +
                                  "\r\nSubject: Article " + std::to_string(i) +
                                  "\r\n\r\nBody of article " + std::to_string(i) + "\r\n")
                            .ok)
                << client.lastReply();
        TempWorkDirectory::Write(dir.File("ZANDREL.INI"),
                                 "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=119\r\n"
                                 "[Identity]\r\nDomain=example.org\r\n[Qwk]\r\nQwk ID=MYBBS\r\n");
        TempWorkDirectory::Write(dir.File("GROUPS.DAT"), group + " 1 0\r\n");
        fs::create_directory(dir.File("WORK"));
    }

    // How often each article's text is in the packet.
    std::vector<std::size_t> Deliveries() const {
        std::string messages;
        for (const auto& [name, bytes] : ReadZipArchive(dir.File("WORK/MYBBS.QWK")))
            if (name == "MESSAGES.DAT")
                messages = bytes;
        std::vector<std::size_t> counts;
        for (int i = 1; i <= 3; ++i) {
            const std::string body = "Body of article " + std::to_string(i);
            std::size_t count = 0;
            for (auto at = messages.find(body); at != std::string::npos;
                 at = messages.find(body, at + 1))
                ++count;
            counts.push_back(count);
        }
        return counts;
    }

    std::string group;
    TempWorkDirectory dir{false};
};

TEST_F(BatchInOneDirectory, OneRunsTheOtherSaysWhyAndEveryArticleComesOnce) {
    // A distant server keeps the first run busy for a second or more, so the
    // two overlap however loaded the machine is.
    LatencyProxy distant("127.0.0.1", 119, std::chrono::milliseconds(150));
    ASSERT_GT(distant.Port(), 0);
    TempWorkDirectory::Write(
        dir.File("ZANDREL.INI"),
        "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=" + std::to_string(distant.Port()) +
            "\r\n[Identity]\r\nDomain=example.org\r\n[Qwk]\r\nQwk ID=MYBBS\r\n");
    const int devNull = ::open("/dev/null", O_WRONLY);
    const Started first = StartBatch(dir.Path(), devNull);
    // The second starts once the first holds the directory.
    QElapsedTimer waited;
    waited.start();
    while (!fs::exists(dir.File("ZANDREL.LCK")) && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Started second = StartBatch(dir.Path(), devNull);
    ASSERT_GT(first.pid, 0);
    ASSERT_GT(second.pid, 0);
    const Finished a = Wait(first);
    const Finished b = Wait(second);
    ::close(devNull);

    ASSERT_TRUE(WIFEXITED(a.status) && WIFEXITED(b.status));
    const int codes[] = {WEXITSTATUS(a.status), WEXITSTATUS(b.status)};
    const Finished& refused = codes[0] == 1 ? a : b;
    const Started& ran = codes[0] == 1 ? second : first;
    EXPECT_EQ(std::min(codes[0], codes[1]), 0) << a.errors << b.errors;
    EXPECT_EQ(std::max(codes[0], codes[1]), 1) << a.errors << b.errors;
    EXPECT_THAT(refused.errors, HasSubstr("Zandrel is already running in " + dir.Path() +
                                          " (process " + std::to_string(ran.pid) + ")"));
    EXPECT_EQ(Deliveries(), (std::vector<std::size_t>{1, 1, 1}));

    // What the run made is the user's alone.
    for (const char* made : {"WORK/MYBBS.QWK", "ZANDREL.LCK"}) {
        struct stat status {};
        ASSERT_EQ(::stat(dir.File(made).c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_mode & 077, 0u) << made;
    }
}

// A cron wrapper that stopped reading: the first log line meets a closed
// pipe. The run goes on, and its exit status still tells.
TEST_F(BatchInOneDirectory, OutputNobodyReadsDoesNotEndTheRun) {
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    ::close(output[0]);
    const Finished run = Wait(StartBatch(dir.Path(), output[1]));
    ::close(output[1]);

    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.errors;
    EXPECT_EQ(Deliveries(), (std::vector<std::size_t>{1, 1, 1}));
}

// TEMP is emptied by every run: a link there to a folder of the user's is
// refused before anything is touched.
TEST_F(BatchInOneDirectory, ATempThatIsALinkIsRefusedAndItsTargetKept) {
    fs::create_directory(dir.File("mine"));
    TempWorkDirectory::Write(dir.File("mine/thesis.txt"), "years of work");
    fs::create_directory_symlink(dir.File("mine"), dir.File("TEMP"));
    const int devNull = ::open("/dev/null", O_WRONLY);
    const Finished run = Wait(StartBatch(dir.Path(), devNull));
    ::close(devNull);

    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_THAT(run.errors, HasSubstr(dir.File("TEMP") + " is a symbolic link"));
    EXPECT_EQ(TempWorkDirectory::Read(dir.File("mine/thesis.txt")), "years of work");
}

// A private reply is kept from the newsgroup, set aside where a mail program
// finds it, and the exit status says so once all else is done.
TEST_F(BatchInOneDirectory, APrivateReplyIsSetAsideAndTheStatusSaysSo) {
    std::string records = ReplyPacketBuilder::ReplyRecords(
        {1, "John Doe", "Only for Ann", "Ann", "Not for the group", ""});
    records[0] = '*';
    ReplyPacketBuilder packet("MYBBS");
    packet.AddRaw(records);
    ASSERT_TRUE(WriteZipArchive(dir.File("WORK/MYBBS.REP"), {{"MYBBS.MSG", packet.MessageFile()}}));
    const int devNull = ::open("/dev/null", O_WRONLY);
    const Finished run = Wait(StartBatch(dir.Path(), devNull));
    ::close(devNull);

    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 6) << run.errors;
    EXPECT_THAT(run.errors, HasSubstr("1 private reply was set aside in " +
                                      dir.File("WORK/private-replies.mbox")));
    EXPECT_THAT(TempWorkDirectory::Read(dir.File("WORK/private-replies.mbox")),
                HasSubstr("Subject: Only for Ann\n"));
    EXPECT_FALSE(fs::exists(dir.File("WORK/MYBBS.REP")));
    EXPECT_EQ(Deliveries(), (std::vector<std::size_t>{1, 1, 1})); // the reply is not among them
    BlockingNntpClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", 119));
    const auto range = client.group(group);
    ASSERT_TRUE(range.has_value());
    EXPECT_EQ(range->count, 3);
}

} // namespace
