// A zip member deflated on a worker thread while its file is still being
// written, so that packing the archive afterwards copies its data instead of
// compressing it on the critical path.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/stat.h>

// A member deflated already, alone in a zip archive of its own.
struct DeflatedMember {
    std::string Name;        // its name in the archive
    std::string ArchivePath; // the archive that holds only it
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

    // Starts the worker, which writes the archive at archivePath, deflating
    // at level (1 to 9).
    MemberDeflater(std::string memberName, std::string archivePath, int level,
                   std::optional<Continuation> continuation = std::nullopt);
    // Stops the worker; the archive of a member not finished is removed.
    ~MemberDeflater();
    MemberDeflater(const MemberDeflater&) = delete;
    MemberDeflater& operator=(const MemberDeflater&) = delete;

    // The member's next bytes. Blocks while the worker is far behind, so
    // that memory stays bounded.
    void Append(std::string_view bytes);

    // Waits for the worker to deflate everything appended, all of filePath,
    // and to make its archive. The member, dated and permitted like filePath,
    // or nothing when anything failed (or the archive would need the 64-bit
    // extension of the format).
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
    struct stat file_ {}; // what Finish was given, for the headers
    std::thread worker_;
};
