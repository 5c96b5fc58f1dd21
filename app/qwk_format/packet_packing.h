// Packing the QWK packet: where it is assembled, what its archive is called,
// and compressing it with the zip component.
#pragma once

#include "core/run_views.h"
#include "core/settings.h"
#include "result.h"

#include <cstdint>
#include <string>
#include <vector>

struct DeflatedMember;
class TDynaZip;
class TUnzipFile;
class TZipFile;

// VxSlashIt(WorkDirectory) + QwkId + ".QWK".
std::string PacketArchivePath(const Settings& settings);

// How many packets may wait uncollected: <QwkId>.QWK, then .QW1 to .QW9.
inline constexpr int PacketNames = 10;

// The packet names in the order runs take them, from PacketArchivePath.
std::vector<std::string> PacketArchivePaths(const Settings& settings);

// The packets in the Work Directory the reader has not collected, oldest
// name first.
std::vector<std::string> UncollectedPackets(const Settings& settings);

// Before the first newsgroup: empties tempDirectory, removes what an
// interrupted packing left beside the packets and returns the path of the
// packet this run writes: the first name that is free. A reader that opened
// a packet keeps its read marks inside it, by position; a packet that grew
// would move them onto other messages, so new articles go into a packet of
// their own. Only when every name is taken is the last one returned, and
// the run adds to it.
std::string PreparePacket(const Settings& settings, const std::string& tempDirectory);

// Unpacks the one file of that name from the archive into directory;
// fails when the archive cannot be read or holds no such file.
Result<> UnpackOneFile(TUnzipFile& unzip, const std::string& archivePath,
                       const std::string& fileName, const std::string& directory);

// Unpacks every file of an archive (a packet, or a reader's reply packet)
// into tempDirectory while the progress window shows "Unzipping NAME". A
// failure when the unzip library failed; otherwise unzip.ReturnCount is the
// number of entries written.
Result<> UnpackPacket(TUnzipFile& unzip, ProgressView& progress, const std::string& archivePath,
                      const std::string& tempDirectory);

// Compresses every file of tempDirectory into archivePath, stored under their
// bare names, while the progress window shows "Zipping NAME". The archive is
// replaced only once the new one is whole and flushed to disk. When that
// failed the archive is as it was. A file given deflated already is copied
// from its own archive, which is used up (and it is compressed as the rest
// when that archive cannot be used).
Result<> PackPacket(TZipFile& zip, ProgressView& progress, const std::string& archivePath,
                    const std::string& tempDirectory, const DeflatedMember* deflated = nullptr);

// Where a run deflates the packet's MESSAGES.DAT while it writes it: beside
// the archive, and removed with the packing's other leftovers.
std::string DeflatedMessagesPath(const std::string& archivePath);

// The handler of both components' major and minor status callbacks: the item
// above the bar, the bar at percent; never cancels.
void ZipFile1MajorCallback(ProgressView& progress, const char* szItem, std::int32_t percent,
                           bool& doCancel);

// Binds the component's major and minor status callbacks to
// ZipFile1MajorCallback over this progress window.
void BindArchiveProgress(TDynaZip& component, ProgressView& progress);
