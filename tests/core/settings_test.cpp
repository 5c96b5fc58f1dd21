/*
 * Tests for the settings store, which reads and writes the program's INI file and checks single
 * values such as dates, Qwk IDs and the work directory. Each fixture test gets a fresh temporary
 * directory, so the file starts out absent. Tests either write raw INI text and read it with
 * ReadSettings, or write a Settings with WriteSettings and compare the bytes on disk. ReadSettings
 * fills a Settings in place and returns a list of problems; any text it cannot read goes into
 * UnreadTexts, and a later WriteSettings writes that text back. The date and locale tests check
 * that dates are stored as ISO text but still read in the locale's short form.
 */
#include "core/settings.h"
#include "profile.h"
#include "support/temp_directory.h"

#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test gets its own QTemporaryDir, which is removed with the fixture, so no test sees the INI
// file of another.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // If the temporary directory could not be made, every path below would point nowhere, so
        // the test stops here.
        ASSERT_TRUE(temp.isValid());
        // The work directory is only a path under the temporary directory and is never created.
        // Tests compare against it to show that a file without the key leaves it unchanged.
        start.WorkDirectory = (Dir() / "WORK").string();
    }

    fs::path Dir() const { return fs::path(temp.path().toStdString()); }
    // Every fixture test reads and writes this single file; it does not exist until WriteIni or
    // WriteSettings creates it.
    std::string Ini() const { return (Dir() / "ZANDREL.INI").string(); }
    void WriteIni(const std::string& contents) const { TempWorkDirectory::Write(Ini(), contents); }
    std::string ReadIni() const { return TempWorkDirectory::Read(Ini()); }
    // Every call starts again from a copy of start, so values from one read never carry into the
    // next. The problem list is dropped here, so tests that check problems call ReadSettings
    // themselves.
    Settings Read() const {
        Settings settings = start;
        ReadSettings(settings, Ini());
        return settings;
    }

    QTemporaryDir temp;
    // The fields as start-up leaves them before reading: empty, zero, and the
    // default work directory.
    Settings start;
};

// The locale's short date pattern with a two-digit year.
QString TwoDigitYearPattern() {
    // Takes the system locale's short date pattern and turns a four-digit year into a two-digit
    // one; a pattern that already uses "yy" is left as it is.
    QString pattern = QLocale::system().dateFormat(QLocale::ShortFormat);
    return pattern.replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
}

} // namespace

// With no file, every field takes its default and the date is today. The write that follows must
// then produce every key in a fixed section order, with CRLF line ends.
TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndIsWrittenInFileOrder) {
    const Settings settings = Read();
    EXPECT_EQ(settings.NntpServer, "news");
    EXPECT_EQ(settings.NntpPort, 119);
    EXPECT_EQ(settings.LinesPerMessage, 90);
    EXPECT_EQ(settings.LastGetGroups, QDate::currentDate());
    EXPECT_EQ(settings.WorkDirectory, start.WorkDirectory);
    EXPECT_EQ(settings.NntpUserId, "");
    EXPECT_EQ(settings.QwkId, "");
    // 16777216 bytes is 16 × 1024 × 1024, which the expected file below stores in kilobytes as
    // 16384.
    EXPECT_EQ(settings.MaximumArticleBytes, 16777216);
    EXPECT_TRUE(settings.UnreadTexts.empty());

    WriteSettings(settings, Ini());
    // The whole file must match exactly, including blank lines between sections and a Character
    // Set line that no Settings field shown here sets.
    EXPECT_EQ(ReadIni(), "[NNTP]\r\n"
                         "NNTP Server=news\r\n"
                         "NNTP User Id=\r\n"
                         "NNTP Password=\r\n"
                         "NNTP Last Get Groups=" +
                             FormatSettingsDate(QDate::currentDate()) +
                             "\r\n"
                             "NNTP Remote Port=119\r\n"
                             "Maximum Article Size=16384\r\n"
                             "\r\n"
                             "[Identity]\r\n"
                             "Domain=\r\n"
                             "Organization=\r\n"
                             "Name=\r\n"
                             "E-mail Address=\r\n"
                             "\r\n"
                             "[Qwk]\r\n"
                             "Qwk ID=\r\n"
                             "Lines Per Messages=90\r\n"
                             "Work Directory=" +
                             start.WorkDirectory +
                             "\r\n"
                             "Character Set=CP437\r\n");
}

// The values test edge cases: '=' and ';' in the password, spaces in the user id and path, a leap
// day, a negative port and zero lines.
TEST_F(SettingsStoreTest, EveryFieldSurvivesAWriteAndARead) {
    Settings written;
    written.NntpServer = "news.example.org";
    written.NntpUserId = "joe user";
    written.NntpPassword = "p=ss;word";
    written.LastGetGroups = QDate(2024, 2, 29);
    // The write does not clamp values: a port of -1 comes back as -1, and 0 lines comes back as 0.
    written.NntpPort = -1;
    written.Domain = "example.org";
    written.Organization = "Example & Co";
    written.QwkId = "ZANDREL";
    written.LinesPerMessage = 0;
    written.WorkDirectory = "/srv/qwk packets";
    written.MaximumArticleBytes = 2 * 1024 * 1024;
    written.LineWidth = 132;
    WriteSettings(written, Ini());

    const Settings read = Read();
    EXPECT_EQ(read.NntpServer, written.NntpServer);
    EXPECT_EQ(read.NntpUserId, written.NntpUserId);
    EXPECT_EQ(read.NntpPassword, written.NntpPassword);
    EXPECT_EQ(read.LastGetGroups, written.LastGetGroups);
    EXPECT_EQ(read.NntpPort, -1);
    EXPECT_EQ(read.Domain, written.Domain);
    EXPECT_EQ(read.Organization, written.Organization);
    EXPECT_EQ(read.QwkId, written.QwkId);
    EXPECT_EQ(read.LinesPerMessage, 0);
    EXPECT_EQ(read.WorkDirectory, written.WorkDirectory);
    EXPECT_EQ(read.MaximumArticleBytes, written.MaximumArticleBytes);
    EXPECT_EQ(read.LineWidth, 132);
    // The date is stored as ISO text, not in the locale's format.
    EXPECT_NE(ReadIni().find("NNTP Last Get Groups=2024-02-29\r\n"), std::string::npos);
    EXPECT_NE(ReadIni().find("Maximum Article Size=2048\r\n"), std::string::npos);
}

TEST_F(SettingsStoreTest, IntegersReadHexadecimalAfter0xAndFallBackToDefaults) {
    // The section and key are in lower case here. 0x77 is 7 × 16 + 7 = 119, the same as the
    // default port, so the port check alone cannot tell a hex read from a fallback.
    WriteIni("[nntp]\r\nnntp remote port=0x77\r\n[QWK]\r\nLines Per Messages=ninety\r\n");
    EXPECT_EQ(Read().NntpPort, 119);
    EXPECT_EQ(Read().LinesPerMessage, 90);

    // An upper-case "0X" prefix is read too: 0x1f = 16 + 15 = 31. A leading minus is read as a
    // negative decimal.
    WriteIni("[NNTP]\r\nNNTP Remote Port=0X1f\r\n[Qwk]\r\nLines Per Messages=-5\r\n");
    EXPECT_EQ(Read().NntpPort, 31);
    EXPECT_EQ(Read().LinesPerMessage, -5);

    // A prefix with no hex digits, or with a sign after it, gives the defaults.
    WriteIni("[NNTP]\r\nNNTP Remote Port=0x\r\n[Qwk]\r\nLines Per Messages=0x-1\r\n");
    EXPECT_EQ(Read().NntpPort, 119);
    EXPECT_EQ(Read().LinesPerMessage, 90);

    // An empty value and a number too large to read both fall back to the defaults, 119 and 90.
    WriteIni("[NNTP]\r\nNNTP Remote Port=\r\n[Qwk]\r\nLines Per Messages=99999999999\r\n");
    EXPECT_EQ(Read().NntpPort, 119);
    EXPECT_EQ(Read().LinesPerMessage, 90);
}

TEST_F(SettingsStoreTest, UnreadableDateIsReportedAndTheLaterKeysAreRead) {
    WriteIni("[NNTP]\r\n"
             "NNTP Server=news.example.org\r\n"
             "NNTP Password=secret\r\n"
             "NNTP Last Get Groups=yesterday\r\n"
             "NNTP Remote Port=563\r\n"
             "[Identity]\r\nDomain=example.org\r\n"
             "[Qwk]\r\nQwk ID=MYBBS\r\nLines Per Messages=50\r\nWork Directory=/elsewhere\r\n");
    Settings settings = start;
    // A bad date is one problem that does not end the read. Every key after it, in this section
    // and in the later sections, must still be read.
    const std::vector<SettingsProblem> problems = ReadSettings(settings, Ini());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Key, "NNTP Last Get Groups");
    EXPECT_EQ(problems[0].Message, "'yesterday' is not a valid date");
    EXPECT_FALSE(problems[0].StopsBatchRun);
    // An unreadable date leaves an invalid QDate, not today; only an empty value means today (see
    // EmptyStoredDateMeansToday).
    EXPECT_FALSE(settings.LastGetGroups.isValid());
    EXPECT_EQ(settings.NntpServer, "news.example.org");
    EXPECT_EQ(settings.NntpPassword, "secret");
    EXPECT_EQ(settings.NntpPort, 563);
    EXPECT_EQ(settings.Domain, "example.org");
    EXPECT_EQ(settings.QwkId, "MYBBS");
    EXPECT_EQ(settings.LinesPerMessage, 50);
    EXPECT_EQ(settings.WorkDirectory, "/elsewhere");
}

// Every value that cannot be read: reported, its stand-in used, the keys after
// it read, and its text left in the file by every later save.
TEST_F(SettingsStoreTest, UnreadableValuesAreReportedAndKeptByTheSave) {
    // One bad line per row: its section, its key, its raw text, and whether the problem should
    // stop a batch run.
    struct Case {
        const char* section;
        const char* key;
        const char* text;
        bool stopsBatchRun;
    };
    // In this table, only the port, Qwk ID and security rows stop a batch run. "0x100" is refused
    // for Maximum Article Size, although hex is accepted for the port and for lines.
    const Case cases[] = {
        {"NNTP", "NNTP Last Get Groups", "31/31/31", false},
        {"NNTP", "NNTP Last Get Groups", "12/9/26 but not quite", false},
        {"NNTP", "NNTP Remote Port", "one-nineteen", true},
        {"NNTP", "NNTP Remote Port", "0x", true},
        {"Qwk", "Lines Per Messages", "ninety", false},
        {"Qwk", "Lines Per Messages", "99999999999", false},
        {"Qwk", "Qwk ID", "../../x", true},
        {"Qwk", "Qwk ID", "TOOLONGID", true},
        {"Qwk", "Qwk ID", "MY BBS", true},
        {"Qwk", "Qwk ID", "caf\xC3\xA9", true},
        {"NNTP", "Maximum Article Size", "0", false},
        {"NNTP", "Maximum Article Size", "-5", false},
        {"NNTP", "Maximum Article Size", "1.5", false},
        {"NNTP", "Maximum Article Size", "16 MB", false},
        {"NNTP", "Maximum Article Size", "0x100", false},
        {"NNTP", "Maximum Article Size", "99999999999999999999", false},
        // None in its place would send the credentials in clear text.
        {"NNTP", "NNTP Security", "SSL", true},
        {"NNTP", "NNTP Certificate", "AB:CD", false},
        {"NNTP", "NNTP Certificate", "sha256:0123", false},
        {"Qwk", "Line Width", "5", false},
        {"Qwk", "Line Width", "wide", false},
    };
    for (const Case& c : cases) {
        const std::string line = std::string(c.key) + "=" + c.text + "\r\n";
        // The bad line goes into its own section, and Work Directory comes last in [Qwk], so it is
        // visible whether reading went on past the problem.
        const std::string file = "[NNTP]\r\nNNTP Server=news.example.org\r\n" +
                                 (std::string(c.section) == "NNTP" ? line : "") + "[Qwk]\r\n" +
                                 (std::string(c.section) == "Qwk" ? line : "") +
                                 "Work Directory=/elsewhere\r\n";
        WriteIni(file);
        Settings settings = start;
        const std::vector<SettingsProblem> problems = ReadSettings(settings, Ini());
        // Exactly one problem per case; on failure the message names the key=text pair that
        // failed.
        ASSERT_EQ(problems.size(), 1u) << c.key << "=" << c.text;
        EXPECT_EQ(problems[0].Key, c.key);
        EXPECT_EQ(problems[0].StopsBatchRun, c.stopsBatchRun) << c.key;
        // The message must quote the raw text in single quotes.
        EXPECT_NE(problems[0].Message.find(std::string("'") + c.text + "'"), std::string::npos)
            << problems[0].Message;
        // at() throws if the key was not recorded, which fails the test. The map holds the text
        // exactly as it was read.
        EXPECT_EQ(settings.UnreadTexts.at(c.key), c.text);
        // The keys after it were read.
        EXPECT_EQ(settings.WorkDirectory, "/elsewhere") << c.key;
        // Stand-ins: the defaults, an invalid date, no Qwk ID.
        if (std::string(c.key) == "NNTP Remote Port") {
            EXPECT_EQ(settings.NntpPort, 119);
        }
        if (std::string(c.key) == "Lines Per Messages") {
            EXPECT_EQ(settings.LinesPerMessage, 90);
        }
        if (std::string(c.key) == "Qwk ID") {
            EXPECT_EQ(settings.QwkId, "");
        }
        if (std::string(c.key) == "NNTP Last Get Groups") {
            EXPECT_FALSE(settings.LastGetGroups.isValid());
        }
        if (std::string(c.key) == "Maximum Article Size") {
            EXPECT_EQ(settings.MaximumArticleBytes, 16777216);
        }

        // The start-up save, and any later one, leaves the line as it is.
        WriteSettings(settings, Ini());
        // A second write from the same Settings must still reproduce the line, so the kept text
        // survives the first save.
        WriteSettings(settings, Ini());
        const std::string written = ReadIni();
        EXPECT_NE(written.find(line), std::string::npos) << written;
        // The search starts just after the kept line. A second "key=" there would mean the write
        // added the default value as well as the kept text.
        EXPECT_EQ(written.find(std::string(c.key) + "=", written.find(line) + line.size()),
                  std::string::npos)
            << "a second line for the key: " << written;
    }
}

// A value set since (by Get New Newsgroups, by the user) replaces the text.
TEST_F(SettingsStoreTest, ValueSetSinceReplacesTheUnreadableText) {
    // Three unreadable values, one each for the date, the port and the Qwk ID.
    WriteIni("[NNTP]\r\nNNTP Last Get Groups=someday\r\nNNTP Remote Port=x\r\n"
             "[Qwk]\r\nQwk ID=a/b\r\n");
    Settings settings = start;
    EXPECT_EQ(ReadSettings(settings, Ini()).size(), 3u);
    // Fields set after the read must win over the kept text when the file is written.
    settings.LastGetGroups = QDate(2026, 12, 9);
    settings.NntpPort = 563;
    settings.QwkId = "MYBBS";
    WriteSettings(settings, Ini());
    const std::string written = ReadIni();
    EXPECT_NE(written.find("NNTP Last Get Groups=2026-12-09\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("NNTP Remote Port=563\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Qwk ID=MYBBS\r\n"), std::string::npos) << written;
    // settings is reused without being reset, so an empty UnreadTexts shows that a fresh read
    // replaces what an earlier read kept.
    EXPECT_TRUE(ReadSettings(settings, Ini()).empty());
    EXPECT_TRUE(settings.UnreadTexts.empty());
}

TEST_F(SettingsStoreTest, MaximumArticleSizeIsReadInKilobytesAndWrittenAfterEveryOtherKey) {
    // A file written before the key keeps its order; the key ends [NNTP].
    const std::string before =
        "[NNTP]\r\nNNTP Server=news.example.org\r\nNNTP User Id=\r\n"
        "NNTP Password=\r\nNNTP Last Get Groups=2026-01-02\r\n"
        "NNTP Remote Port=119\r\n\r\n[Identity]\r\nDomain=\r\n"
        "Organization=\r\nName=\r\nE-mail Address=\r\n\r\n[Qwk]\r\nQwk ID=MYBBS\r\n"
        "Lines Per Messages=90\r\nWork Directory=/w\r\n";
    // This file has neither Maximum Article Size nor Character Set.
    WriteIni(before);
    Settings settings = start;
    EXPECT_TRUE(ReadSettings(settings, Ini()).empty());
    // An absent key is not a problem, and the field keeps its default of 16777216 bytes.
    EXPECT_EQ(settings.MaximumArticleBytes, 16777216);
    WriteSettings(settings, Ini());
    std::string expected = before;
    // The "+ 2" skips the CRLF that ends the Remote Port line, so the new key lands at the end of
    // [NNTP], before the blank line.
    expected.insert(expected.find("\r\n\r\n[Identity]") + 2, "Maximum Article Size=16384\r\n");
    // Character Set is added as the last line of [Qwk].
    expected += "Character Set=CP437\r\n";
    EXPECT_EQ(ReadIni(), expected);

    for (const auto& [text, bytes] : std::vector<std::pair<std::string, std::int64_t>>{
             {"1", 1024}, {"2048", 2097152}, {" 100 ", 102400}, {"", 16777216}}) {
        WriteIni("[NNTP]\r\nMaximum Article Size=" + text + "\r\n");
        settings = start;
        EXPECT_TRUE(ReadSettings(settings, Ini()).empty()) << text;
        EXPECT_EQ(settings.MaximumArticleBytes, bytes) << text;
    }
    // A part of a kilobyte is written as a whole one.
    settings.MaximumArticleBytes = 1025;
    WriteSettings(settings, Ini());
    EXPECT_NE(ReadIni().find("Maximum Article Size=2\r\n"), std::string::npos) << ReadIni();
}

// Absent, the security keys mean None and no certificate, and a file without
// them is written back byte for byte; once set they end [NNTP] and stay.
TEST_F(SettingsStoreTest, SecurityKeysAreWrittenOnlyOnceTheySaySomething) {
    const std::string before =
        "[NNTP]\r\nNNTP Server=news.example.org\r\nNNTP User Id=\r\n"
        "NNTP Password=\r\nNNTP Last Get Groups=2026-01-02\r\n"
        "NNTP Remote Port=119\r\nMaximum Article Size=16384\r\n\r\n"
        "[Identity]\r\nDomain=\r\nOrganization=\r\nName=\r\nE-mail Address=\r\n\r\n[Qwk]\r\n"
        "Qwk ID=MYBBS\r\nLines Per Messages=90\r\nWork Directory=/w\r\n"
        "Character Set=CP437\r\n";
    WriteIni(before);
    Settings settings = start;
    EXPECT_TRUE(ReadSettings(settings, Ini()).empty());
    EXPECT_EQ(settings.Security, NntpSecurity::None);
    EXPECT_EQ(settings.AcceptedCertificate, "");
    WriteSettings(settings, Ini());
    // A file that lacks the security keys is written back without them, byte for byte.
    EXPECT_EQ(ReadIni(), before);

    // Both forms name the same value. The second is the first in upper case, in colon-separated
    // pairs.
    const std::string digits = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    const std::string fingerprint = "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:"
                                    "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF";
    // The security value is matched without regard to case, as "starttls" shows.
    for (const auto& [securityText, certificateText, security] :
         std::vector<std::tuple<std::string, std::string, NntpSecurity>>{
             {"TLS", digits, NntpSecurity::Tls},
             {"starttls", fingerprint, NntpSecurity::StartTls},
             {"None", "", NntpSecurity::None}}) {
        WriteIni("[NNTP]\r\nNNTP Security=" + securityText +
                 "\r\nNNTP Certificate=" + certificateText + "\r\n");
        settings = start;
        EXPECT_TRUE(ReadSettings(settings, Ini()).empty()) << securityText;
        EXPECT_EQ(settings.Security, security) << securityText;
        // Either certificate form is stored in the colon-separated upper-case form; an empty one
        // stays empty.
        EXPECT_EQ(settings.AcceptedCertificate, certificateText.empty() ? "" : fingerprint);
    }

    WriteIni(before);
    settings = start;
    ReadSettings(settings, Ini());
    settings.Security = NntpSecurity::Tls;
    settings.AcceptedCertificate = fingerprint;
    // Once either security key differs from its absent meaning, both keys are written at the end
    // of [NNTP].
    WriteSettings(settings, Ini());
    std::string expected = before;
    expected.insert(expected.find("\r\n\r\n[Identity]") + 2,
                    "NNTP Security=TLS\r\nNNTP Certificate=" + fingerprint + "\r\n");
    EXPECT_EQ(ReadIni(), expected);
    // Back to None: the key now says so rather than vanishing.
    settings.Security = NntpSecurity::None;
    settings.AcceptedCertificate.clear();
    WriteSettings(settings, Ini());
    expected = before;
    expected.insert(expected.find("\r\n\r\n[Identity]") + 2,
                    "NNTP Security=None\r\nNNTP Certificate=\r\n");
    EXPECT_EQ(ReadIni(), expected);
}

TEST_F(SettingsStoreTest, NamedPipeOrDirectoryIsRefusedWithoutBeingOpened) {
    // The path is a named pipe. Opening it to read would block until a writer opened the other
    // end.
    ASSERT_EQ(::mkfifo(Ini().c_str(), 0600), 0);
    Settings settings = start;
    settings.NntpServer = "unchanged";
    // Running on another thread lets a blocked open be caught by the timeout below instead of
    // hanging the whole test run.
    auto done = std::async(std::launch::async, [&] {
        try {
            ReadSettings(settings, Ini());
            ADD_FAILURE() << "a named pipe was read";
        } catch (const SettingsError& e) {
            EXPECT_EQ(std::string(e.what()),
                      Ini() + " is a named pipe, not a regular file; it is not opened");
        }
        EXPECT_THROW(WriteSettings(settings, Ini()), SettingsError);
        // GetPrivateProfileString must also return the default it is given instead of reading the
        // pipe.
        EXPECT_EQ(GetPrivateProfileString("NNTP", "NNTP Server", "default", Ini()), "default");
    });
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "waited on the pipe";
        // Opening the write end without blocking succeeds only while a reader is waiting on it,
        // which releases that blocked open, so done.get() below can return.
        for (int i = 0; i < 3; ++i) {
            const int fd = ::open(Ini().c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Waits for the thread to end and rethrows anything thrown on it.
    done.get();
    EXPECT_EQ(settings.NntpServer, "unchanged");
    // A failed write must not replace the pipe with a regular file.
    EXPECT_TRUE(fs::is_fifo(Ini())) << "the pipe was replaced";

    fs::remove(Ini());
    // A directory at the file's path is refused as well.
    fs::create_directory(Ini());
    EXPECT_THROW(ReadSettings(settings, Ini()), SettingsError);
}

TEST(QwkId, OnlyOneToEightLettersOrDigitsNameAPacket) {
    for (const char* valid : {"A", "MYBBS", "zandrel", "Bbs2026", "12345678"})
        EXPECT_EQ(QwkIdProblem(valid), "") << valid;
    // Refused: an empty ID, nine characters, separators, dots, spaces, punctuation and control
    // characters. Each message quotes the text given.
    for (const char* invalid : {"", "123456789", "../../x", "a/b", "..", ".", "MY BBS", "MY.BBS",
                                "MY-BBS", "MY_BBS", "x\\y", "caf\xC3\xA9", "\t", "A\x01"})
        EXPECT_EQ(QwkIdProblem(invalid),
                  std::string("'") + invalid +
                      "' is not a valid Qwk ID: it names the packet files, so it must be 1 to 8 "
                      "letters or digits")
            << invalid;
}

TEST_F(SettingsStoreTest, EmptyStoredDateMeansToday) {
    WriteIni("[NNTP]\r\nNNTP Last Get Groups=\r\n");
    // An empty stored date means today, unlike unreadable text, which gives an invalid date.
    EXPECT_EQ(Read().LastGetGroups, QDate::currentDate());
}

TEST(SettingsDate, TwoDigitYearsFallInTheCurrentCentury) {
    // In 2026, for example, 2026 / 100 × 100 = 2000, so the date is 15 March 2007.
    const int century = QDate::currentDate().year() / 100 * 100;
    const QDate date(century + 7, 3, 15);
    const std::string twoDigits =
        QLocale::system().toString(date, TwoDigitYearPattern()).toLocal8Bit().toStdString();
    // The two-digit year is read as a year in the current century.
    EXPECT_EQ(ParseSettingsDate(twoDigits), date) << twoDigits;
    EXPECT_EQ(ParseSettingsDate(FormatSettingsDate(date)), date);

    EXPECT_FALSE(ParseSettingsDate("").isValid());
    // Four dot-separated numbers do not fit any date pattern the parser accepts.
    EXPECT_FALSE(ParseSettingsDate("31.31.31.31").isValid());
}

// Written as ISO 8601 under any locale, and read back under any other; a
// locale's short date written before still reads under that locale.
TEST(SettingsDate, IsoDatesRoundTripBetweenLocales) {
    const QDate date(2026, 12, 9);
    EXPECT_EQ(FormatSettingsDate(date), "2026-12-09");
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany),
                               QLocale(QLocale::Japanese, QLocale::Japan)};
    for (const QLocale& reader : locales) {
        EXPECT_EQ(ParseSettingsDate("2026-12-09", reader), date) << reader.name().toStdString();
        // Spaces around the value are trimmed before parsing.
        EXPECT_EQ(ParseSettingsDate(" 2026-12-09 ", reader), date) << reader.name().toStdString();
        // Month 13 and 30 February are refused, not rolled over into a later date.
        EXPECT_FALSE(ParseSettingsDate("2026-13-09", reader).isValid());
        EXPECT_FALSE(ParseSettingsDate("2026-02-30", reader).isValid());
    }
    // Files from before: each locale's own short date.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Older files hold the locale's short form; "12/9/26" in the US form is read as 9 December
    // 2026.
    EXPECT_EQ(ParseSettingsDate("12/9/26", us), date);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(ParseSettingsDate("09.12.26", german), date);
    // The same date is no date in the C locale: it is reported, not guessed.
    EXPECT_FALSE(ParseSettingsDate("12/9/26", QLocale::c()).isValid());

    // Whatever the default locale of the program, the stored text is the same.
    const QLocale before;
    for (const QLocale& writer : locales) {
        // setDefault changes the default for the whole process. EXPECT_EQ does not return early,
        // so the restore below always runs.
        QLocale::setDefault(writer);
        EXPECT_EQ(FormatSettingsDate(date), "2026-12-09") << writer.name().toStdString();
    }
    QLocale::setDefault(before);
}

TEST_F(SettingsStoreTest, UnwritableFileThrowsNamingThePath) {
    // The "missing" directory is never created, so the file cannot be opened for writing.
    const std::string path = (Dir() / "missing" / "ZANDREL.INI").string();
    Settings settings = start;
    settings.NntpServer = "news";
    try {
        WriteSettings(settings, path);
        FAIL() << "no error for an unwritable file";
    } catch (const SettingsError& error) {
        // The message must name the full path that could not be written.
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    }
}

// Packets land in the Work Directory: a link there could point anywhere, and
// a batch run does not start on it; the dialog refuses it too.
TEST_F(SettingsStoreTest, AWorkDirectoryThatIsALinkStopsTheBatchRun) {
    fs::create_directory(Dir() / "real");
    // "linked" is a symbolic link to a real, existing directory.
    fs::create_directory_symlink(Dir() / "real", Dir() / "linked");
    WriteIni("[Qwk]\r\nWork Directory=" + (Dir() / "linked").string() + "\r\n");
    Settings settings = start;
    const std::vector<SettingsProblem> problems = ReadSettings(settings, Ini());
    // The link is reported as the only problem, against Work Directory, and it stops a batch run.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Key, "Work Directory");
    EXPECT_TRUE(problems[0].StopsBatchRun);
    EXPECT_NE(problems[0].Message.find("is a symbolic link"), std::string::npos);
    // The same check used outside reading gives a message for the link and an empty string for the
    // real directory.
    EXPECT_NE(WorkDirectoryProblem((Dir() / "linked").string()), "");
    EXPECT_EQ(WorkDirectoryProblem((Dir() / "real").string()), "");
}
