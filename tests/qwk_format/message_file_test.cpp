#include "qwk_format/message_file.h"

#include "qwk_format/qwk_header.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageFile, WritesEveryByteThroughItsBuffer) {
    TempWorkDirectory dir(false);
    const std::string path = dir.File("MESSAGES.DAT");
    std::string expected;
    {
        qwk::MessageFile file(path);
        for (int i = 0; i < 2000; ++i) {
            const std::string block(qwk::BlockSize, static_cast<char>('a' + i % 26));
            file.Write(block);
            expected += block;
        }
        file.Close();
    }
    EXPECT_EQ(TempWorkDirectory::Read(path), expected);
}

TEST(MessageFile, CreationFailureNamesTheFile) {
    TempWorkDirectory dir(false);
    try {
        qwk::MessageFile file(dir.File("no/such/MESSAGES.DAT"));
        FAIL() << "created a file in a missing directory";
    } catch (const qwk::MessageFileError& error) {
        EXPECT_NE(std::string(error.what()).find("MESSAGES.DAT"), std::string::npos);
    }
}

TEST(MessageFile, FullDiskIsReportedWithItsErrorNumber) {
    qwk::MessageFile file("/dev/full");
    for (int i = 0; i < 1000; ++i)
        file.Write(std::string(qwk::BlockSize, 'x'));
    try {
        file.Close();
        FAIL() << "a write to a full device was reported as success";
    } catch (const qwk::MessageFileError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("I/O error 28", 0), 0u) << error.what();
    }
}

// A message of `blocks` blocks, its header block saying `count`.
std::string Message(int blocks, const std::string& count) {
    std::string message(static_cast<std::size_t>(blocks) * qwk::BlockSize, ' ');
    message.replace(qwk::header::BlockCount.offset, count.size(), count);
    return message;
}

TEST(MessageFile, CountsWholeMessagesAndNoneOfACutOrDamagedFile) {
    const std::string first(qwk::BlockSize, 'P');
    const std::string two = Message(1, "1") + Message(3, "3");
    const struct {
        const char* name;
        std::string contents;
        std::optional<std::size_t> count;
    } cases[] = {
        {"whole", first + two, 2},
        {"only the first block", first, 0},
        {"last message cut short", first + two.substr(0, two.size() - 1), std::nullopt},
        {"last message's text missing", first + Message(1, "1") + Message(1, "3"), std::nullopt},
        {"count not a number", first + Message(1, "x"), std::nullopt},
        {"a partial block after the last", first + two + "tail", std::nullopt},
    };
    TempWorkDirectory dir(false);
    for (const auto& c : cases) {
        TempWorkDirectory::Write(dir.File("MSG"), c.contents);
        EXPECT_EQ(qwk::CountMessages(dir.File("MSG")), c.count) << c.name;
    }
}

} // namespace
