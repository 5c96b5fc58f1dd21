// Zandrel's start. With BATCH it does the unattended run and makes no window
// at all; otherwise it loads its windows, which live in a library of their
// own, so that a batch run from cron loads no widget or window-system
// library.
#include "dynamic_library.h"
#include "process_setup.h"
#include "run_interruption.h"
#include "session/unattended_run.h"
#include "unattended.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* WindowLibrary = "libzandrel-windows.so";

QStringList ArgumentsAfterProgram(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

constexpr const char* UsageText =
    "Usage: zandrel [BATCH [GET | POST]]\n"
    "\n"
    "A gateway between Usenet and QWK offline mail readers.\n"
    "\n"
    "Without arguments Zandrel opens its window. With BATCH it does the whole\n"
    "round trip unattended and needs no display: connect, get articles, post\n"
    "replies, disconnect. BATCH GET only gets articles; BATCH POST only posts\n"
    "the replies of the reply packet. The words may be in any letter case.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "See zandrel(1) for the files, the exit statuses and the systemd timer.\n";

// --help and --version answer before anything else happens: no display, no
// lock, no files. Nothing when neither is asked for; else the exit status.
std::optional<int> AnswerInformationOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(UsageText, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (argument == "--version") {
            std::fputs("zandrel 1.0\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return std::nullopt;
}

// The window program: its library, beside the program in a build and in the
// private library folder once installed. Stays loaded for the life of the
// process, as the window-system libraries it brought in expect.
int RunInWindows(int argc, char** argv) {
    DynamicLibrary windows;
    using Entry = int (*)(int, char**);
    const auto entry =
        reinterpret_cast<Entry>(windows.LoadEntry(WindowLibrary, "ZandrelWindowsMain"));
    if (entry == nullptr) {
        std::fprintf(stderr, "Zandrel: the window library %s cannot be loaded: %s\n", WindowLibrary,
                     windows.LastError().c_str());
        return static_cast<int>(BatchStatus::CouldNotStart);
    }
    return entry(argc, argv);
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = AnswerInformationOptions(argc, argv))
        return *status;
    KeepOutputFromEndingTheRun();
    CreateFilesPrivately();
    const std::optional<BatchHalves> batchHalves = BatchRunOf(ArgumentsAfterProgram(argc, argv));
    if (!batchHalves)
        return RunInWindows(argc, argv);

    // Qt's own event dispatcher wakes faster than the desktop's, and a batch
    // run waits on the network once per article.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // No display is needed, nor a window system, fonts or styles.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Zandrel");
    QCoreApplication::setApplicationVersion("1.0");
    SetUnattended(true);
    interruption::CatchStopSignals();
    const std::optional<RunLock> heldForTheRun = EnterStartDirectory();
    if (!heldForTheRun)
        return static_cast<int>(BatchStatus::CouldNotStart);
    return static_cast<int>(
        RunUnattended(QDir::currentPath().toLocal8Bit().toStdString(), *batchHalves));
}
