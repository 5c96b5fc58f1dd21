#include "qwk_format/packet_packing.h"

#include "archive/member_deflater.h"
#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "ascii.h"
#include "atomic_file.h"
#include "vxutil.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* PackingSuffix = ".new";
constexpr const char* DeflatedSuffix = ".deflated";

std::string UpperCaseFileName(const std::string& path) {
    return ascii::Upper(path.substr(path.find_last_of('/') + 1));
}

// The packet is packed as NAME.new and renamed into place; the zip library
// itself writes NAME.new.XXXXXX first (as earlier versions wrote
// NAME.XXXXXX). A run killed meanwhile leaves those behind for good.
bool IsPackingTemporary(const std::string& name, const std::string& archiveName) {
    const auto randomSuffix = [](std::string_view rest) {
        return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
                   return (c >= '0' && c <= '9') || ascii::Upper(c) != ascii::Lower(c);
               });
    };
    const std::string packing = archiveName + PackingSuffix;
    if (name == packing || name == packing + DeflatedSuffix)
        return true;
    for (const std::string& prefix : {archiveName + ".", packing + "."}) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            randomSuffix(std::string_view(name).substr(prefix.size())))
            return true;
    }
    return false;
}

void RemoveStaleArchiveTemporaries(const std::string& archivePath) {
    namespace fs = std::filesystem;
    const fs::path archive(archivePath);
    const std::string archiveName = archive.filename().string();
    std::error_code error;
    for (fs::directory_iterator it(archive.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code notReported;
        if (IsPackingTemporary(it->path().filename().string(), archiveName) &&
            it->is_regular_file(notReported))
            fs::remove(it->path(), notReported);
    }
}

// Every file of the directory but one, by name, as the zip library reads a
// list of them.
std::string ItemsExcept(const std::string& directory, const std::string& left) {
    std::string items;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code notReported;
        if (name == left || !it->is_regular_file(notReported))
            continue;
        items += " \"";
        items += it->path().string();
        items += '"';
    }
    return items;
}

} // namespace

std::string DeflatedMessagesPath(const std::string& archivePath) {
    return archivePath + PackingSuffix + DeflatedSuffix;
}

std::string PacketArchivePath(const Settings& settings) {
    return VxSlashIt(settings.WorkDirectory) + settings.QwkId + ".QWK";
}

std::vector<std::string> PacketArchivePaths(const Settings& settings) {
    std::vector<std::string> paths{PacketArchivePath(settings)};
    const std::string base = VxSlashIt(settings.WorkDirectory) + settings.QwkId + ".QW";
    for (int number = 1; number < PacketNames; ++number)
        paths.push_back(base + std::to_string(number));
    return paths;
}

std::vector<std::string> UncollectedPackets(const Settings& settings) {
    std::vector<std::string> packets;
    std::error_code notReported;
    for (const std::string& path : PacketArchivePaths(settings))
        if (std::filesystem::exists(path, notReported))
            packets.push_back(path);
    return packets;
}

std::string PreparePacket(const Settings& settings, const std::string& tempDirectory) {
    VxEmptyDirectory(tempDirectory);
    const std::vector<std::string> paths = PacketArchivePaths(settings);
    for (const std::string& path : paths)
        RemoveStaleArchiveTemporaries(path);
    std::error_code notReported;
    for (const std::string& path : paths)
        if (!std::filesystem::exists(path, notReported))
            return path;
    return paths.back();
}

Result<> UnpackOneFile(TUnzipFile& unzip, const std::string& archivePath,
                       const std::string& fileName, const std::string& directory) {
    unzip.lpszDestination.SetText(directory);
    unzip.lpszFileSpec.SetText('"' + fileName + '"');
    unzip.lpszZipFile.SetText(archivePath);
    if (!unzip.Execute(UnzipActionExtract) || unzip.ReturnCount < 1)
        return Failure("Unable to read " + fileName + " from " + archivePath);
    return {};
}

Result<> UnpackPacket(TUnzipFile& unzip, ProgressView& progress, const std::string& archivePath,
                      const std::string& tempDirectory) {
    progress.SetCaption("Unzipping " + UpperCaseFileName(archivePath));
    progress.SetItem("");
    progress.SetPercent(0);
    progress.Show();
    struct HideProgress {
        ProgressView& view;
        ~HideProgress() { view.Hide(); }
    } hide{progress};
    unzip.lpszDestination.SetText(tempDirectory);
    unzip.lpszFileSpec.SetText("*.*");
    unzip.lpszZipFile.SetText(archivePath);
    if (!unzip.Execute(UnzipActionExtract))
        return Failure("Unable to unpack " + archivePath + " (unzip error " +
                       std::to_string(unzip.ResultCode) + ")");
    return {};
}

Result<> PackPacket(TZipFile& zip, ProgressView& progress, const std::string& archivePath,
                    const std::string& tempDirectory, const DeflatedMember* deflated) {
    progress.SetCaption("Zipping " + UpperCaseFileName(archivePath));
    progress.SetItem("");
    progress.SetPercent(0);
    progress.Show();

    // Packed beside the archive and renamed over it once it is whole and on
    // disk: a run killed at any moment leaves the old archive or the new one.
    const std::string packing = archivePath + PackingSuffix;
    std::error_code notReported;
    std::filesystem::remove(packing, notReported);
    // A member deflated already comes in its own archive, which the zip
    // library adds the rest to, copying the member's data unchanged.
    bool grown = false;
    if (deflated != nullptr) {
        std::filesystem::rename(deflated->ArchivePath, packing, notReported);
        grown = !notReported;
        std::filesystem::remove(deflated->ArchivePath, notReported);
    }
    const std::string rest = grown ? ItemsExcept(tempDirectory, deflated->Name) : "";
    zip.lpszZipFile.SetText(packing);
    if (grown) {
        zip.lpszItemList.SetText(rest);
        zip.Options.insert(TZipFlag::GrowExistingFlag);
    } else {
        zip.lpszItemList.SetText('"' + VxSlashIt(tempDirectory) + "*.*\"");
    }
    zip.Options.erase(TZipFlag::AddCommentFlag);
    zip.Options.insert(TZipFlag::NoDirectoryNamesFlag);
    const bool zipped = (grown && rest.empty()) || zip.Execute(ZipActionAddFiles);
    zip.Options.erase(TZipFlag::GrowExistingFlag);
    Result<> packed;
    if (!zipped) {
        std::filesystem::remove(packing, notReported);
        packed = Failure("Unable to write " + archivePath + " (zip error " +
                         std::to_string(zip.ResultCode) + ")");
    } else if (const auto moved = MoveFileIntoPlace(packing, archivePath); !moved.ok()) {
        packed = Failure("Unable to put " + archivePath + " in place: " + moved.error);
    }

    progress.Hide();
    return packed;
}

void ZipFile1MajorCallback(ProgressView& progress, const char* szItem, std::int32_t percent,
                           bool& doCancel) {
    progress.SetItem(szItem != nullptr ? szItem : "");
    progress.SetPercent(percent);
    doCancel = false;
}

void BindArchiveProgress(TDynaZip& component, ProgressView& progress) {
    const auto handler = [&progress](const char* szItem, std::int32_t percent, bool& doCancel) {
        ZipFile1MajorCallback(progress, szItem, percent, doCancel);
    };
    component.OnMajorCallback = handler;
    component.OnMinorCallback = handler;
}
