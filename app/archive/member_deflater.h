// A zip member deflated on a worker thread while its file is still being
// written, so that packing the archive afterwards copies its data instead of
// compressing it on the critical path.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// A member whose raw deflate data waits in a file of its own.
struct DeflatedMember {
    std::string Name;     // its name in the archive
    std::string DataPath; // the raw deflate stream
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0;
    std::uint64_t CompressedSize = 0;
    std::time_t ModifiedTime = 0;
};

class MemberDeflater {
public:
    // What the member holds before the first Append: the same member of an
    // earlier archive, taken over deflated as it is when this class made it
    // (its stream ends where more can follow), or else filePath's bytes,
    // deflated again.
    struct Continuation {
        std::string ArchivePath;
        std::string FilePath;
    };

    // Starts the worker, which writes dataPath at level (1 to 9).
    MemberDeflater(std::string memberName, std::string dataPath, int level,
                   std::optional<Continuation> continuation = std::nullopt);
    // Stops the worker; the data file of a member not finished is removed.
    ~MemberDeflater();
    MemberDeflater(const MemberDeflater&) = delete;
    MemberDeflater& operator=(const MemberDeflater&) = delete;

    // The member's next bytes. Blocks while the worker is far behind, so
    // that memory stays bounded.
    void Append(std::string_view bytes);

    // Waits for the worker to deflate everything appended. The member, dated
    // like filePath, or nothing when anything failed.
    std::optional<DeflatedMember> Finish(const std::string& filePath);

private:
    void Work(std::optional<Continuation> continuation, std::uint64_t startSize);
    void Hand(std::string chunk);

    std::string name_;
    std::string dataPath_;
    int level_;
    std::string filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    bool closed_ = false;
    bool abandoned_ = false;
    bool succeeded_ = false;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t compressedSize_ = 0;
    std::thread worker_;
};

// Writes archivePath anew holding only the member, its data copied as it is.
// False when the archive could not be written.
bool WriteArchiveOfDeflatedMember(const std::string& archivePath, const DeflatedMember& member);
