/*
 * Tests the question text from DeleteFileQuestion and the message boxes that VxYesNoDialog,
 * VxInfoDialog and VxDeleteFileDialog open. Answer polls the top-level widgets every 10 ms while
 * the modal box runs, records what the first visible QMessageBox shows and clicks the requested
 * button, so each blocking call returns. The UnattendedBoxes fixture switches unattended mode on,
 * where the same calls write one line to standard error and a yes/no question answers no.
 */
#include "delete_file_question.h"
#include "unattended.h"
#include "vxutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

TEST(DeleteFileQuestion, NamesTheFileUpperCased) {
    EXPECT_EQ(DeleteFileQuestion("/home/joe/PACKETS/reply.rep"), "Delete REPLY.REP?");
    EXPECT_EQ(DeleteFileQuestion("name"), "Delete NAME?");
    // A path ending in a slash has an empty file name.
    EXPECT_EQ(DeleteFileQuestion("dir/"), "Delete ?");
    // Only a to z change; other letters stay as they are.
    EXPECT_EQ(DeleteFileQuestion("/tmp/caf\xC3\xA9_1.txt"), "Delete CAF\xC3\xA9_1.TXT?");
}

namespace {

// What a box looked like when it came up, and which button answered it.
struct SeenBox {
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    // Starts true, so a test that expects no parent cannot pass on a box that was never filled in.
    bool hadParent = true;
    QAbstractButton* defaultButton = nullptr;
    // Kept to compare with defaultButton, which shows which button Enter would press.
    QAbstractButton* noButton = nullptr;
};

// Waits for the next message box, notes what it shows and answers it with
// `answer` (or Escape when answer is NoButton).
SeenBox Answer(QMessageBox::StandardButton answer, const std::function<void()>& openBox) {
    SeenBox seen;
    // The timer is started before openBox because the box's own event loop blocks until it is
    // answered, and the timeout runs inside that loop.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            // Boxes that are not visible are skipped; only a showing box is recorded and answered.
            if (box == nullptr || !box->isVisible())
                continue;
            // Stopped before answering, so the same box is not recorded or answered twice.
            poll.stop();
            seen = {true,
                    box->icon(),
                    box->standardButtons(),
                    box->windowTitle(),
                    box->text(),
                    box->textFormat(),
                    box->parentWidget() != nullptr,
                    box->defaultButton(),
                    box->button(QMessageBox::No)};
            // reject acts as Escape; any other answer must be a button on the box, since button
            // returns null for one it lacks.
            if (answer == QMessageBox::NoButton)
                box->reject();
            else
                box->button(answer)->click();
            return;
        }
    });
    poll.start();
    openBox();
    // If no box ever showed, openBox returned on its own and seen stays false.
    return seen;
}

class UnattendedBoxes : public ::testing::Test {
protected:
    void SetUp() override { SetUnattended(true); }
    // Unattended mode is switched off after each test, so later tests see real boxes.
    void TearDown() override { SetUnattended(false); }
};

} // namespace

TEST(MessageDialogs, YesNoBoxAnswersTrueOnlyForYes) {
    bool result = false;
    const SeenBox box = Answer(QMessageBox::Yes, [&] {
        result = VxYesNoDialog("Use Last Message Read Pointers?", "Zandrel");
    });
    ASSERT_TRUE(box.seen);
    EXPECT_TRUE(result);
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.title, "Zandrel");
    EXPECT_EQ(box.text, "Use Last Message Read Pointers?");
    EXPECT_FALSE(box.hadParent);
    // Enter must not say Yes to replacing a table or deleting a file.
    EXPECT_EQ(box.defaultButton, box.noButton);

    Answer(QMessageBox::No, [&] { result = VxYesNoDialog("Again?", "Zandrel"); });
    EXPECT_FALSE(result);
    result = true;
    // Escape counts as No, so result is reset to true first to prove the call set it false.
    Answer(QMessageBox::NoButton, [&] { result = VxYesNoDialog("Again?", "Zandrel"); });
    EXPECT_FALSE(result);
}

TEST(MessageDialogs, InfoBoxShowsPlainTextUpToTheFirstZero) {
    const SeenBox box = Answer(QMessageBox::Ok, [] {
        // The string is 22 bytes with an embedded zero; the box shows only the part before it, as
        // plain text, so the tags appear literally.
        VxInfoDialog(std::string("<b>alt.test</b>\0hidden", 22), "Zandrel");
    });
    ASSERT_TRUE(box.seen);
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(box.text, "<b>alt.test</b>");
    EXPECT_EQ(box.format, Qt::PlainText);
}

TEST(MessageDialogs, DeleteFileDialogDeletesOnlyOnYes) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const fs::path file = fs::path(temp.path().toStdString()) / "reply.rep";
    std::ofstream(file) << "x";

    const SeenBox refused =
        Answer(QMessageBox::No, [&] { VxDeleteFileDialog(file.string(), "Zandrel"); });
    EXPECT_EQ(refused.text, "Delete REPLY.REP?");
    EXPECT_TRUE(fs::exists(file));

    Answer(QMessageBox::Yes, [&] { VxDeleteFileDialog(file.string(), "Zandrel"); });
    EXPECT_FALSE(fs::exists(file));

    // A file that is already gone is no error.
    Answer(QMessageBox::Yes, [&] { VxDeleteFileDialog(file.string(), "Zandrel"); });
}

TEST_F(UnattendedBoxes, WriteOneLineToStandardErrorAndAnswerNo) {
    ::testing::internal::CaptureStderr();
    VxInfoDialog("No more matches.", "Zandrel");
    // 23 bytes with an embedded zero; only the part before it is written.
    const bool answer = VxYesNoDialog(std::string("Replace the table?\0junk", 23), "Zandrel");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Zandrel: No more matches.\nZandrel: Replace the table?\n");
    EXPECT_FALSE(answer);
}

TEST_F(UnattendedBoxes, DeleteFileDialogKeepsTheFile) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const fs::path file = fs::path(temp.path().toStdString()) / "notes.txt";
    std::ofstream(file) << "x";

    ::testing::internal::CaptureStderr();
    // In unattended mode the question is written to standard error and answered no, so the file
    // stays.
    VxDeleteFileDialog(file.string(), "Zandrel");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Zandrel: Delete NOTES.TXT?\n");
    EXPECT_TRUE(fs::exists(file));
}
