#include "archive/member_deflater.h"

#include <zip.h>
#include <zlib.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Chunks handed to the worker, and how many may wait: large enough to cost
// little locking, small enough that a slow worker holds back a few MiB only.
constexpr std::size_t ChunkSize = 256 * 1024;
constexpr std::size_t MostChunksWaiting = 16;

// A raw deflate stream into a file, with the CRC-32 and size of its input.
class DeflateOutput {
public:
    DeflateOutput(const std::string& path, int level, std::string name) : name_(std::move(name)) {
        file_ = std::fopen(path.c_str(), "wb");
        ready_ = file_ != nullptr && deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, 8,
                                                  Z_DEFAULT_STRATEGY) == Z_OK;
        initialised_ = ready_;
        ReserveLocalHeader();
    }
    ~DeflateOutput() {
        if (initialised_)
            deflateEnd(&stream_);
        if (file_ != nullptr)
            std::fclose(file_);
    }
    DeflateOutput(const DeflateOutput&) = delete;
    DeflateOutput& operator=(const DeflateOutput&) = delete;

    bool Ok() const { return ready_; }

    void Deflate(std::string_view input) {
        crc_ = static_cast<std::uint32_t>(
            crc32_z(crc_, reinterpret_cast<const Bytef*>(input.data()), input.size()));
        size_ += input.size();
        Run(input, Z_NO_FLUSH);
    }

    // Writes bytes of a stream deflated elsewhere, as they are.
    void Copy(std::string_view bytes) {
        if (ready_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            ready_ = false;
        compressed_ += bytes.size();
    }

    // What Copy wrote holds input already deflated.
    void Continue(std::uint32_t crc, std::uint64_t size) {
        crc_ = crc;
        size_ = size;
    }

    void Fail() { ready_ = false; }

    // Back to an empty stream.
    void Restart() {
        if (!ready_)
            return;
        ready_ = std::fseek(file_, 0, SEEK_SET) == 0 && ::ftruncate(::fileno(file_), 0) == 0 &&
                 deflateReset(&stream_) == Z_OK;
        crc_ = 0;
        size_ = compressed_ = 0;
        ReserveLocalHeader();
    }

    // Ends the stream byte-aligned behind an empty stored block, then with an
    // empty last block: without those last two bytes it can be continued.
    // The file is then made a zip archive of the one member, dated and
    // permitted like the file it holds.
    bool Finish(const struct stat& file) {
        if (file_ == nullptr)
            return false;
        Run({}, Z_SYNC_FLUSH);
        Run({}, Z_FINISH);
        // Beyond these the headers would need the 64-bit extension.
        constexpr std::uint64_t Limit = 0xFFFFFFFEu;
        if (size_ > Limit || compressed_ > Limit - CentralHeaderSize() - LocalHeaderSize())
            ready_ = false;
        if (ready_) {
            const std::string central = EntryHeader(false, file);
            std::string end;
            Put32(end, 0x06054b50);
            Put16(end, 0); // this disk
            Put16(end, 0); // the disk where the central directory starts
            Put16(end, 1); // entries on this disk
            Put16(end, 1); // entries
            Put32(end, static_cast<std::uint32_t>(central.size()));
            Put32(end, static_cast<std::uint32_t>(LocalHeaderSize() + compressed_));
            Put16(end, 0); // comment length
            const std::string local = EntryHeader(true, file);
            ready_ = std::fwrite(central.data(), 1, central.size(), file_) == central.size() &&
                     std::fwrite(end.data(), 1, end.size(), file_) == end.size() &&
                     std::fseek(file_, 0, SEEK_SET) == 0 &&
                     std::fwrite(local.data(), 1, local.size(), file_) == local.size();
        }
        const int closed = std::fclose(file_);
        file_ = nullptr;
        return ready_ && closed == 0;
    }

    std::uint64_t Size() const { return size_; }

private:
    static void Put16(std::string& out, unsigned value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>((value >> 8) & 0xFF));
    }
    static void Put32(std::string& out, std::uint32_t value) {
        Put16(out, value & 0xFFFF);
        Put16(out, value >> 16);
    }

    std::size_t LocalHeaderSize() const { return 30 + name_.size(); }
    std::size_t CentralHeaderSize() const { return 46 + name_.size(); }

    void ReserveLocalHeader() {
        const std::string room(LocalHeaderSize(), '\0');
        if (ready_ && std::fwrite(room.data(), 1, room.size(), file_) != room.size())
            ready_ = false;
    }

    // The member's local header, at the start of the archive, or its entry in
    // the central directory, which follows the data.
    std::string EntryHeader(bool local, const struct stat& file) const {
        std::tm when{};
        localtime_r(&file.st_mtime, &when);
        const unsigned dosTime =
            static_cast<unsigned>((when.tm_hour << 11) | (when.tm_min << 5) | (when.tm_sec / 2));
        const unsigned dosDate = static_cast<unsigned>((std::max(when.tm_year - 80, 0) << 9) |
                                                       ((when.tm_mon + 1) << 5) | when.tm_mday);
        std::string header;
        Put32(header, local ? 0x04034b50 : 0x02014b50);
        if (!local)
            Put16(header, (3 << 8) | 20); // made on Unix, by the 2.0 format
        Put16(header, 20);                // needed to extract: 2.0, deflate
        Put16(header, 0);                 // no flags
        Put16(header, Z_DEFLATED);
        Put16(header, dosTime);
        Put16(header, dosDate);
        Put32(header, crc_);
        Put32(header, static_cast<std::uint32_t>(compressed_));
        Put32(header, static_cast<std::uint32_t>(size_));
        Put16(header, static_cast<unsigned>(name_.size()));
        Put16(header, 0); // no extra field
        if (!local) {
            Put16(header, 0); // no comment
            Put16(header, 0); // first disk
            Put16(header, 0); // no internal attributes
            Put32(header, static_cast<std::uint32_t>((S_IFREG | (file.st_mode & 07777)) << 16));
            Put32(header, 0); // the local header's offset
        }
        header += name_;
        return header;
    }

    void Run(std::string_view input, int flush) {
        if (!ready_)
            return;
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        int result = Z_OK;
        do {
            stream_.next_out = out_.data();
            stream_.avail_out = static_cast<uInt>(out_.size());
            result = deflate(&stream_, flush);
            if (result == Z_STREAM_ERROR) {
                ready_ = false;
                return;
            }
            const std::size_t produced = out_.size() - stream_.avail_out;
            if (std::fwrite(out_.data(), 1, produced, file_) != produced) {
                ready_ = false;
                return;
            }
            compressed_ += produced;
        } while (stream_.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }

    std::string name_;
    std::FILE* file_ = nullptr;
    z_stream stream_{};
    bool initialised_ = false;
    bool ready_ = false;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t compressed_ = 0;
    std::array<Bytef, 64 * 1024> out_{};
};

// The bytes that end a stream DeflateOutput wrote, after its empty stored
// block: the empty last block.
constexpr std::array<unsigned char, 2> LastBlock{0x03, 0x00};

// Copies the member's deflated data out of the archive, but for its last
// block, when the rest inflates to all of the member and stops on a block
// boundary at a whole byte: new blocks may then follow it directly.
bool TakeOverDeflated(const std::string& archivePath, const std::string& name, std::uint64_t size,
                      DeflateOutput& output) {
    int openError = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &openError);
    if (archive == nullptr)
        return false;
    const std::unique_ptr<zip_t, decltype(&zip_discard)> closeArchive(archive, zip_discard);
    zip_stat_t stat;
    const zip_uint64_t wanted = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    if (zip_stat(archive, name.c_str(), ZIP_FL_NOCASE, &stat) != 0 ||
        (stat.valid & wanted) != wanted || stat.comp_method != ZIP_CM_DEFLATE ||
        stat.encryption_method != ZIP_EM_NONE || stat.comp_size < LastBlock.size() ||
        stat.size != size)
        return false;
    zip_file_t* member = zip_fopen_index(archive, stat.index, ZIP_FL_COMPRESSED);
    if (member == nullptr)
        return false;
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> closeMember(member, zip_fclose);

    z_stream inflater{};
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
        return false;
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> endInflater(&inflater, inflateEnd);
    std::vector<char> in(ChunkSize);
    std::vector<Bytef> out(ChunkSize);
    std::uint32_t crc = 0;
    std::uint64_t left = stat.comp_size - LastBlock.size();
    while (left > 0) {
        const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(left, in.size()));
        const zip_int64_t got = zip_fread(member, in.data(), want);
        if (got <= 0)
            return false;
        left -= static_cast<std::uint64_t>(got);
        output.Copy(std::string_view(in.data(), static_cast<std::size_t>(got)));
        inflater.next_in = reinterpret_cast<Bytef*>(in.data());
        inflater.avail_in = static_cast<uInt>(got);
        while (inflater.avail_in > 0) {
            inflater.next_out = out.data();
            inflater.avail_out = static_cast<uInt>(out.size());
            const int result = inflate(&inflater, Z_BLOCK);
            if (result != Z_OK)
                return false; // damaged, or the stream ended already
            crc = static_cast<std::uint32_t>(
                crc32_z(crc, out.data(), out.size() - inflater.avail_out));
        }
    }
    std::array<unsigned char, LastBlock.size()> last{};
    if (zip_fread(member, last.data(), last.size()) != static_cast<zip_int64_t>(last.size()) ||
        last != LastBlock)
        return false;
    const bool atBlockBoundary = (inflater.data_type & 128) != 0;
    const bool inLastBlock = (inflater.data_type & 64) != 0;
    const bool byteAligned = (inflater.data_type & 63) == 0; // no bits left over
    if (!atBlockBoundary || inLastBlock || !byteAligned || inflater.total_out != stat.size ||
        crc != stat.crc)
        return false;
    output.Continue(stat.crc, stat.size);
    return true;
}

// The first size bytes of the file: those it held before anything was
// appended.
bool DeflateFile(const std::string& path, std::uint64_t size, DeflateOutput& output) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::vector<char> buffer(ChunkSize);
    std::uint64_t left = size;
    std::size_t got = 0;
    while (left > 0 && (got = std::fread(buffer.data(), 1,
                                         std::min<std::uint64_t>(left, buffer.size()), file)) > 0) {
        output.Deflate(std::string_view(buffer.data(), got));
        left -= got;
    }
    std::fclose(file);
    return left == 0 && output.Ok();
}

} // namespace

MemberDeflater::MemberDeflater(std::string memberName, std::string dataPath, int level,
                               std::optional<Continuation> continuation)
    : name_(std::move(memberName)), dataPath_(std::move(dataPath)),
      level_(std::clamp(level, 1, 9)) {
    filling_.reserve(ChunkSize);
    std::uint64_t startSize = 0;
    if (continuation) {
        struct stat status {};
        if (::stat(continuation->FilePath.c_str(), &status) == 0)
            startSize = static_cast<std::uint64_t>(status.st_size);
        else
            continuation->FilePath.clear(); // read as missing, and the member fails
    }
    worker_ = std::thread([this, continuation = std::move(continuation), startSize]() mutable {
        Work(std::move(continuation), startSize);
    });
    // Named, so that a profile or top tells its time from the run's.
    pthread_setname_np(worker_.native_handle(), "deflater");
}

MemberDeflater::~MemberDeflater() {
    {
        const std::lock_guard lock(mutex_);
        closed_ = abandoned_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
        std::remove(dataPath_.c_str());
    }
}

void MemberDeflater::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t taken = std::min(bytes.size(), ChunkSize - filling_.size());
        filling_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (filling_.size() == ChunkSize) {
            Hand(std::move(filling_));
            filling_.clear();
            filling_.reserve(ChunkSize);
        }
    }
}

void MemberDeflater::Hand(std::string chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < MostChunksWaiting || closed_; });
    if (closed_)
        return;
    queue_.push_back(std::move(chunk));
    changed_.notify_all();
}

std::optional<DeflatedMember> MemberDeflater::Finish(const std::string& filePath) {
    if (!worker_.joinable())
        return std::nullopt;
    if (!filling_.empty())
        Hand(std::move(filling_));
    filling_.clear();
    struct stat status {};
    const bool known = ::stat(filePath.c_str(), &status) == 0;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        abandoned_ = !known;
        file_ = status;
    }
    changed_.notify_all();
    worker_.join();
    if (!succeeded_) {
        std::remove(dataPath_.c_str());
        return std::nullopt;
    }
    return DeflatedMember{name_, dataPath_};
}

void MemberDeflater::Work(std::optional<Continuation> continuation, std::uint64_t startSize) {
    DeflateOutput output(dataPath_, level_, name_);
    if (continuation && output.Ok() &&
        !TakeOverDeflated(continuation->ArchivePath, name_, startSize, output)) {
        output.Restart();
        if (!DeflateFile(continuation->FilePath, startSize, output))
            output.Fail();
    }
    for (;;) {
        std::string chunk;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
            if (queue_.empty() || abandoned_)
                break;
            chunk = std::move(queue_.front());
            queue_.pop_front();
        }
        changed_.notify_all();
        output.Deflate(chunk);
    }
    bool abandoned = false;
    {
        const std::lock_guard lock(mutex_);
        abandoned = abandoned_;
    }
    if (abandoned)
        return;
    // What was appended must be all of the file, as a last check.
    succeeded_ = output.Size() == static_cast<std::uint64_t>(file_.st_size) && output.Finish(file_);
}
