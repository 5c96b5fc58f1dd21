// The zip libraries through the components: packing TEMP the way a retrieval
// run does, extracting a reply archive, and refusing archives that would
// write outside the destination.
#include "archive/member_deflater.h"
#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "qwk_format/packet_packing.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Records every progress call in order. Captions, items, show and hide go into calls as text, and
// percents go into percents, so a test can check the first and last step and the final percent.
struct RecordingProgress : ProgressView {
    std::vector<std::string> calls;
    std::vector<int> percents;
    void SetCaption(const std::string& caption) override { calls.push_back("caption " + caption); }
    void SetItem(const std::string& item) override { calls.push_back("item " + item); }
    void SetPercent(int percent) override { percents.push_back(percent); }
    void Show() override { calls.push_back("show"); }
    void Hide() override { calls.push_back("hide"); }
};

// The shell command's status from pclose, and everything it printed on standard output and
// standard error together.
struct CommandOutput {
    int status;
    std::string text;
};

// Runs the command through the shell with standard error joined to standard output, reads until
// end of file, then takes pclose's wait status, which is zero only when the command exited with
// code zero. If popen fails, the status stays -1 and the text stays empty.
CommandOutput RunShell(const std::string& command) {
    CommandOutput result{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    // fread returns 0 at end of file or on a read error, and either one ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.text.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

// The names of all entries, read with libzip and not with the component under test. An archive
// that cannot be opened gives an empty set, which no expected set equals.
std::set<std::string> ArchiveNames(const std::string& archive) {
    std::set<std::string> names;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    if (zip == nullptr)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
        names.insert(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(zip);
    return names;
}

// An entry's data as stored, still compressed.
std::string StoredData(const std::string& archive, const std::string& name) {
    std::string data;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    // ZIP_FL_COMPRESSED hands out the entry's bytes as stored, so two entries can be compared to
    // show one was copied rather than compressed again. A missing archive or entry leaves data
    // empty.
    zip_file_t* file = zip != nullptr ? zip_fopen(zip, name.c_str(), ZIP_FL_COMPRESSED) : nullptr;
    char buffer[65536];
    for (zip_int64_t n; file != nullptr && (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
        data.append(buffer, static_cast<std::size_t>(n));
    if (file != nullptr)
        zip_fclose(file);
    if (zip != nullptr)
        zip_discard(zip);
    return data;
}

// Bytes that run through all 256 values. Because 7 is odd, i * 7 takes each value once per 256
// bytes, and i / 256 shifts the pattern one step per block so neighbouring blocks differ. For i =
// 1 the byte is 7, for i = 37 it is 259 & 0xFF = 3, and for i = 256 it is 1793 & 0xFF = 1.
std::string EveryByteValue(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

// An archive made entry by entry, for the shapes no honest packer makes.
class CraftedArchive {
public:
    // ZIP_TRUNCATE empties any file already at path, so a test can rebuild an archive at the same
    // path each round.
    explicit CraftedArchive(const std::string& path) : path_(path) {
        int error = 0;
        zip_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    }
    // The bytes are copied into contents_ before libzip gets a source over them, because the
    // source only points at that copy. ZIP_FL_OVERWRITE lets a second Add with the same name
    // replace the first. The index is kept for AddLink.
    CraftedArchive& Add(const std::string& name, const std::string& bytes) {
        contents_.push_back(bytes);
        zip_source_t* source =
            zip_source_buffer(zip_, contents_.back().data(), contents_.back().size(), 0);
        lastIndex_ = zip_file_add(zip_, name.c_str(), source, ZIP_FL_OVERWRITE);
        return *this;
    }
    // A Unix symbolic link entry: the target is the entry's data, and the external attributes
    // carry the link's mode in their high 16 bits, the layout Unix zip tools read.
    CraftedArchive& AddLink(const std::string& name, const std::string& target) {
        Add(name, target);
        zip_file_set_external_attributes(zip_, static_cast<zip_uint64_t>(lastIndex_), 0,
                                         ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        return *this;
    }
    // zip_close writes the archive and reads every added buffer, so the contents_ copies must live
    // until here. Returns whether the write succeeded.
    bool Close() { return zip_close(zip_) == 0; }

private:
    std::string path_;
    zip_t* zip_ = nullptr;
    zip_int64_t lastIndex_ = -1;
    // A list, because appending never moves the strings already in it; a growing vector could move
    // them and leave libzip's sources pointing at bytes that are gone.
    std::list<std::string> contents_; // libzip reads them when the archive closes
};

// Rewrites the uncompressed size that the central directory states for each
// entry, in entry order.
void StateSizes(const std::string& archive, const std::vector<std::uint32_t>& sizes) {
    std::string bytes = TempWorkDirectory::Read(archive);
    std::size_t at = 0;
    for (std::uint32_t size : sizes) {
        // Each central directory header starts with the signature PK\x01\x02, and the uncompressed
        // size is the four bytes at offset 24 from it, low byte first: 100 becomes 64 00 00 00 in
        // hex.
        at = bytes.find("PK\x01\x02", at);
        // An ASSERT in a void helper returns from the helper only, so the archive is left
        // unwritten and the test goes on with the failure recorded.
        ASSERT_NE(at, std::string::npos);
        for (int i = 0; i < 4; ++i)
            bytes[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        // Stepping past the signature makes the next search find the next header, so sizes[k] goes
        // to the k-th entry.
        at += 4;
    }
    TempWorkDirectory::Write(archive, bytes);
}

class ZipRoundTrip : public ::testing::Test {
protected:
    // Each test gets fresh TEMP and WORK directories under root, and both components report to the
    // same RecordingProgress.
    void SetUp() override {
        temp = root.File("TEMP");
        work = root.File("WORK");
        fs::create_directories(temp);
        fs::create_directories(work);
        BindArchiveProgress(zip, progress);
        BindArchiveProgress(unzip, progress);
    }

    // Extracts archive into destination with the reply reader's settings.
    bool Extract(const std::string& archive, const std::string& destination,
                 const std::string& fileSpec = "*.*") {
        // Destination, spec and archive are set anew on each call, so one unzip component can run
        // several extractions in a test. The default "*.*" also takes a name without a dot, as
        // NODOT shows in the first test.
        unzip.lpszDestination.SetText(destination);
        unzip.lpszFileSpec.SetText(fileSpec);
        unzip.lpszZipFile.SetText(archive);
        return unzip.Execute(8);
    }

    // Paths relative to directory for every file and directory at any depth, used to snapshot a
    // whole tree before and after an extraction.
    static std::vector<std::string> FilesBelow(const std::string& directory) {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(directory))
            found.push_back(fs::relative(entry.path(), directory).string());
        return found;
    }

    TempWorkDirectory root{false};
    std::string temp, work;
    RecordingProgress progress;
    TZipFile zip;
    TUnzipFile unzip;
};

TEST_F(ZipRoundTrip, PackedTempIsAValidArchiveOfBareNamesThatExtractsByteForByte) {
    // At 300000 bytes every byte value occurs many times. NODOT and the empty EMPTY.TXT check a
    // name without an extension and a zero-length entry.
    const std::string messages = EveryByteValue(300000);
    TempWorkDirectory::Write(temp + "/MESSAGES.DAT", messages);
    TempWorkDirectory::Write(temp + "/CONTROL.DAT", "Zandrel\r\n");
    TempWorkDirectory::Write(temp + "/NODOT", "no extension\r\n");
    TempWorkDirectory::Write(temp + "/EMPTY.TXT", "");

    Settings settings;
    settings.QwkId = "mybbs";
    settings.WorkDirectory = work;
    // The archive name comes from the QWK id, and the caption below shows it upper-cased as
    // MYBBS.QWK.
    const std::string archive = PacketArchivePath(settings);
    EXPECT_EQ(PackPacket(zip, progress, archive, temp).Error(), "");

    EXPECT_EQ(zip.ResultCode, 0);
    // The system unzip tool tests the archive as a second reader, independent of the one under
    // test; its output is shown if it fails.
    const CommandOutput test = RunShell("unzip -t -q '" + archive + "'");
    EXPECT_EQ(test.status, 0) << test.text;
    // Entries carry bare names, without the TEMP path.
    EXPECT_EQ(ArchiveNames(archive),
              (std::set<std::string>{"CONTROL.DAT", "EMPTY.TXT", "MESSAGES.DAT", "NODOT"}));

    ASSERT_GE(progress.calls.size(), 3u);
    EXPECT_EQ(progress.calls.front(), "caption Zipping MYBBS.QWK");
    EXPECT_EQ(progress.calls.back(), "hide");
    EXPECT_EQ(progress.percents.back(), 100);

    const std::string out = root.File("out");
    ASSERT_TRUE(Extract(archive, out)) << unzip.ResultCode;
    // All four entries count as extracted, the empty one included.
    EXPECT_EQ(unzip.ReturnCount, 4);
    EXPECT_EQ(TempWorkDirectory::Read(out + "/MESSAGES.DAT"), messages);
    EXPECT_EQ(TempWorkDirectory::Read(out + "/CONTROL.DAT"), "Zandrel\r\n");
    EXPECT_EQ(TempWorkDirectory::Read(out + "/NODOT"), "no extension\r\n");
    EXPECT_TRUE(fs::exists(out + "/EMPTY.TXT"));
}

// MESSAGES.DAT deflated while it is written, in a packet of its own or added
// to an uncollected one: that one's data is continued, not deflated again,
// when this program made it so that it can be; otherwise it is deflated anew.
TEST_F(ZipRoundTrip, MessagesDeflatedWhileWrittenPackByteForByte) {
    // Three starting points: no earlier packet; an earlier one whose MESSAGES.DAT was deflated
    // with MemberDeflater and so can be continued; and one packed by the zip component alone,
    // whose data must be deflated anew.
    enum class Earlier { None, ContinuedAsItIs, DeflatedAgain };
    for (const Earlier earlier :
         {Earlier::None, Earlier::ContinuedAsItIs, Earlier::DeflatedAgain}) {
        // Shows the case number, 0 to 2, with any failure.
        SCOPED_TRACE(static_cast<int>(earlier));
        // Every round starts from an empty TEMP and WORK, so one case's packet cannot feed the
        // next.
        fs::remove_all(temp);
        fs::remove_all(work);
        fs::create_directories(temp);
        fs::create_directories(work);
        const std::string archive = work + "/MYBBS.QWK";
        const std::string messagesPath = temp + "/MESSAGES.DAT";
        std::string messages;
        std::optional<MemberDeflater::Continuation> continuation;
        if (earlier != Earlier::None) {
            // The earlier MESSAGES.DAT is 200000 varied bytes followed by 100000 'q's. messages
            // keeps the whole expected file for the final comparison.
            messages = EveryByteValue(200000) + std::string(100000, 'q');
            TempWorkDirectory::Write(messagesPath, messages);
            TempWorkDirectory::Write(temp + "/CONTROL.DAT", "earlier\r\n");
            std::optional<DeflatedMember> first;
            if (earlier == Earlier::ContinuedAsItIs) {
                MemberDeflater deflater("MESSAGES.DAT", DeflatedMessagesPath(archive), 5);
                deflater.Append(messages);
                first = deflater.Finish(messagesPath);
                ASSERT_TRUE(first);
            }
            // With no earlier member, PackPacket gets nullptr and compresses MESSAGES.DAT itself.
            // That is the case the later deflater cannot continue.
            ASSERT_EQ(PackPacket(zip, progress, archive, temp, first ? &*first : nullptr).Error(),
                      "");
            continuation = MemberDeflater::Continuation{archive, messagesPath};
        }
        // The earlier entry's stored bytes, empty when there was no earlier packet.
        const std::string earlierData = StoredData(archive, "MESSAGES.DAT");

        MemberDeflater deflater("MESSAGES.DAT", DeflatedMessagesPath(archive), 5, continuation);
        std::FILE* file = std::fopen(messagesPath.c_str(), "ab");
        ASSERT_NE(file, nullptr);
        // 700001 bytes in pieces of 1000, so the last piece is a single byte. Each piece goes to
        // the file and to the deflater in the same order.
        const std::string added = EveryByteValue(700001);
        for (std::size_t at = 0; at < added.size(); at += 1000) {
            const std::string piece = added.substr(at, 1000);
            std::fwrite(piece.data(), 1, piece.size(), file);
            deflater.Append(piece);
        }
        std::fclose(file);
        messages += added;
        // CONTROL.DAT changes after the member is finished, so the packet must take it from TEMP
        // at packing time.
        TempWorkDirectory::Write(temp + "/CONTROL.DAT", "Zandrel\r\n");
        const std::optional<DeflatedMember> member = deflater.Finish(messagesPath);
        ASSERT_TRUE(member);
        // Read before packing, because packing removes the member's own archive, as checked below.
        const std::string deflated = StoredData(member->ArchivePath, "MESSAGES.DAT");
        ASSERT_EQ(PackPacket(zip, progress, archive, temp, &*member).Error(), "");

        EXPECT_FALSE(fs::exists(member->ArchivePath));
        const CommandOutput test = RunShell("unzip -t -q '" + archive + "'");
        EXPECT_EQ(test.status, 0) << test.text;
        EXPECT_EQ(ArchiveNames(archive), (std::set<std::string>{"CONTROL.DAT", "MESSAGES.DAT"}));
        const std::string data = StoredData(archive, "MESSAGES.DAT");
        EXPECT_EQ(data, deflated); // copied, not compressed again
        if (earlier == Earlier::ContinuedAsItIs) {
            // All but the last two stored bytes of the earlier entry reappear at the start, so the
            // earlier stream was continued; only its final bytes may change.
            EXPECT_EQ(data.substr(0, earlierData.size() - 2),
                      earlierData.substr(0, earlierData.size() - 2));
        }
        const std::string out = root.File("out");
        // out is emptied each round, so no file left from an earlier case can pass the comparison.
        fs::remove_all(out);
        ASSERT_TRUE(Extract(archive, out)) << unzip.ResultCode;
        // The extracted file is the earlier contents followed by every appended byte.
        EXPECT_EQ(TempWorkDirectory::Read(out + "/MESSAGES.DAT"), messages);
        EXPECT_EQ(TempWorkDirectory::Read(out + "/CONTROL.DAT"), "Zandrel\r\n");
    }
}

TEST_F(ZipRoundTrip, PrepareEmptiesTempAndKeepsAnUncollectedArchive) {
    TempWorkDirectory::Write(temp + "/LEFTOVER.DAT", "old");
    Settings settings;
    // An empty QWK id and a work directory with a trailing slash still give work + "/.QW1", with a
    // single slash.
    settings.QwkId = "";
    settings.WorkDirectory = work + "/";
    TempWorkDirectory::Write(work + "/.QWK", "previous packet");

    // The uncollected packet stays; the run takes the next name.
    const std::string archive = PreparePacket(settings, temp);
    EXPECT_EQ(archive, work + "/.QW1");
    EXPECT_EQ(TempWorkDirectory::Read(work + "/.QWK"), "previous packet");
    // LEFTOVER.DAT is gone, because preparing empties TEMP.
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(ZipRoundTrip, FileSpecMatchesWithoutRegardToCase) {
    const std::string archive = work + "/MYBBS.REP";
    ASSERT_TRUE(CraftedArchive(archive).Add("MYBBS.MSG", "reply").Add("OTHER.TXT", "x").Close());
    const std::string out = root.File("out");
    // A lower-case spec takes only the upper-case entry it names.
    ASSERT_TRUE(Extract(archive, out, "mybbs.msg"));
    EXPECT_EQ(FilesBelow(out), std::vector<std::string>{"MYBBS.MSG"});
    EXPECT_EQ(TempWorkDirectory::Read(out + "/MYBBS.MSG"), "reply");

    // A spec that matches nothing fails, with a non-zero result code.
    EXPECT_FALSE(Extract(archive, out, "NOTHERE.MSG"));
    EXPECT_NE(unzip.ResultCode, 0);
}

TEST_F(ZipRoundTrip, EntriesThatLeaveTheDestinationRefuseTheWholeArchive) {
    const std::string outside = root.File("outside");
    fs::create_directories(outside);
    const std::string destination = outside + "/dest";
    fs::create_directories(destination);
    // Each name would land outside dest: by climbing with .. (after a real directory, or with a
    // backslash as separator), by an absolute path into outside, or by a drive letter.
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"../escaped.txt", "climbs one level"},
        {"sub/../../escaped.txt", "climbs after a directory"},
        {"..\\escaped.txt", "climbs with a backslash"},
        {outside + "/absolute.txt", "absolute"},
        {"C:/absolute.txt", "drive letter"},
    };
    for (const auto& [name, why] : hostile) {
        const std::string archive = work + "/hostile.zip";
        // The harmless FIRST.MSG comes first, so the archive must be refused before any entry is
        // written. The same path is truncated and rebuilt each round.
        ASSERT_TRUE(CraftedArchive(archive).Add("FIRST.MSG", "ok").Add(name, "bad").Close());
        // A snapshot of all of root, so a file written anywhere under it would show.
        const auto before = FilesBelow(root.Path());
        EXPECT_FALSE(Extract(archive, destination)) << why;
        EXPECT_EQ(unzip.ResultCode, DZ_UNSAFE_ENTRY) << why;
        EXPECT_EQ(FilesBelow(root.Path()), before) << why << ": nothing written";
        EXPECT_TRUE(fs::is_empty(destination)) << why << ": not even the harmless entry";
    }

    const std::string linked = work + "/link.zip";
    // A symbolic link entry pointing at outside is refused as unsafe too, and nothing lands in
    // destination.
    ASSERT_TRUE(CraftedArchive(linked).AddLink("MYBBS.MSG", outside).Close());
    EXPECT_FALSE(Extract(linked, destination));
    EXPECT_EQ(unzip.ResultCode, DZ_UNSAFE_ENTRY);
    EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(ZipRoundTrip, ALinkAlreadyInTheDestinationIsNotWrittenThrough) {
    const std::string victim = root.File("victim.txt");
    TempWorkDirectory::Write(victim, "untouched");
    const std::string destination = root.File("dest");
    fs::create_directories(destination);
    // A link with the entry's name already sits in destination and points at victim, outside it.
    fs::create_symlink(victim, destination + "/MYBBS.MSG");

    const std::string archive = work + "/MYBBS.REP";
    ASSERT_TRUE(CraftedArchive(archive).Add("MYBBS.MSG", "overwritten").Close());
    // Extraction fails instead of writing through the link, and victim keeps its text.
    EXPECT_FALSE(Extract(archive, destination));
    EXPECT_EQ(TempWorkDirectory::Read(victim), "untouched");
}

TEST_F(ZipRoundTrip, ArchivesStatingMoreThanAGibibyteInAllAreRefused) {
    const std::string archive = work + "/big.zip";
    // The entries hold four bytes each. Only the stated sizes are enlarged, so the refusal rests
    // on what the central directory claims, summed over all entries.
    ASSERT_TRUE(CraftedArchive(archive).Add("A.DAT", "aaaa").Add("B.DAT", "bbbb").Close());
    StateSizes(archive, {0x30000000, 0x30000000}); // 768 MiB each, 1.5 GiB together
    const std::string destination = root.File("dest");
    EXPECT_FALSE(Extract(archive, destination));
    EXPECT_EQ(unzip.ResultCode, DZ_TOO_LARGE);
    // Destination may be left uncreated, but if it exists it holds nothing.
    EXPECT_FALSE(fs::exists(destination) && !fs::is_empty(destination));
}

TEST_F(ZipRoundTrip, AnEntryHoldingMoreThanItStatesLeavesNoFile) {
    const std::string archive = work + "/liar.zip";
    ASSERT_TRUE(CraftedArchive(archive).Add("MYBBS.MSG", std::string(5000, 'x')).Close());
    // The entry states 100 bytes but holds 5000. Extraction fails and no MYBBS.MSG remains.
    StateSizes(archive, {100});
    const std::string destination = root.File("dest");
    EXPECT_FALSE(Extract(archive, destination));
    EXPECT_FALSE(fs::exists(destination + "/MYBBS.MSG"));
}

TEST_F(ZipRoundTrip, AHandlerThatCancelsStopsBothLibraries) {
    TempWorkDirectory::Write(temp + "/MESSAGES.DAT", EveryByteValue(200000));
    // The handler asks to cancel on its very first call.
    const auto cancel = [](const char*, std::int32_t, bool& doCancel) { doCancel = true; };
    zip.OnMajorCallback = cancel;
    zip.lpszZipFile.SetText(work + "/cancelled.qwk");
    // The item list is one quoted pattern for every file in TEMP.
    zip.lpszItemList.SetText("\"" + temp + "/*.*\"");
    EXPECT_FALSE(zip.Execute(4));
    EXPECT_EQ(zip.ResultCode, DZ_CANCELLED);
    // A cancelled pack leaves no archive file.
    EXPECT_FALSE(fs::exists(work + "/cancelled.qwk"));

    const std::string archive = work + "/MYBBS.REP";
    ASSERT_TRUE(CraftedArchive(archive).Add("MYBBS.MSG", std::string(200000, 'r')).Close());
    // The unzip component is cancelled through its minor callback; the extraction fails with
    // DZ_CANCELLED and no MYBBS.MSG remains.
    unzip.OnMinorCallback = cancel;
    const std::string destination = root.File("dest");
    EXPECT_FALSE(Extract(archive, destination));
    EXPECT_EQ(unzip.ResultCode, DZ_CANCELLED);
    EXPECT_FALSE(fs::exists(destination + "/MYBBS.MSG"));
}

TEST_F(ZipRoundTrip, NothingToPackCreatesNoArchive) {
    zip.lpszZipFile.SetText(work + "/EMPTY.QWK");
    // TEMP is empty here, so the pattern matches nothing. The component reports DZ_NOTHING_TO_DO
    // and creates no empty archive.
    zip.lpszItemList.SetText("\"" + temp + "/*.*\"");
    EXPECT_FALSE(zip.Execute(4));
    EXPECT_EQ(zip.ResultCode, DZ_NOTHING_TO_DO);
    EXPECT_FALSE(fs::exists(work + "/EMPTY.QWK"));
}

} // namespace
