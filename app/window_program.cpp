// Zandrel in its window: the application object, the splash window, the
// windows in their order, then the message loop. A library of its own that
// the program loads only when it starts without BATCH, so that a batch run
// never loads the widget and window-system libraries.
#include "archive/dyna_zip.h"
#include "session/unattended_run.h"
#include "shell/windows/log_window.h"
#include "shell/windows/main_window.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/progress_form.h"
#include "shell/windows/settings_dialog.h"
#include "shell/windows/small_dialogs.h"

#include <QApplication>

#include <memory>

extern "C" __attribute__((visibility("default"))) int ZandrelWindowsMain(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Zandrel");
    QApplication::setApplicationVersion("1.0");
    const std::optional<RunLock> heldForTheRun = EnterStartDirectory();
    if (!heldForTheRun)
        return static_cast<int>(BatchStatus::CouldNotStart);
    SetLibraryFailureHandler(WarnOfLibraryFailureAndExit);
    QApplication::setWindowIcon(ProgramIcon());
    // Lets the desktop match the window to its desktop entry.
    QGuiApplication::setDesktopFileName("org.zandrel.Zandrel");

    // The splash shows while the main window is made.
    auto* splash = new TSplashScreen;
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    TForm1 form1;
    form1.SetSplash(splash);
    auto form2 = std::make_unique<TForm2>();
    auto aboutBox = std::make_unique<TAboutBox>();
    auto form4 = std::make_unique<TForm4>();
    auto form5 = std::make_unique<TForm5>();
    auto form6 = std::make_unique<TForm6>();
    auto progressForm = std::make_unique<TProgressForm>();
    form1.SetSecondaryWindows(
        {form2.get(), aboutBox.get(), form4.get(), form5.get(), form6.get(), progressForm.get()});

    form1.show();
    return QApplication::exec();
}
