#include "session/unattended_run.h"

#include "data_directory.h"
#include "dynamic_library.h"
#include "vxutil.h"

#include <cstdio>

namespace {

// Each line is out before the step it announces, so the log of a run that
// is killed ends where the run did; nothing is kept, so memory does not grow
// with the run.
class StandardOutputLog : public RunLog {
public:
    void SetCaption(const std::string&) override {}
    void Clear() override {}
    void Show() override {}
    void Hide() override {}
    void AppendLine(const std::string& line) override {
        std::string withEnd;
        withEnd.reserve(line.size() + 1);
        withEnd.append(line).push_back('\n');
        std::fwrite(withEnd.data(), 1, withEnd.size(), stdout);
        std::fflush(stdout);
    }
};

class NoProgressWindow : public ProgressView {
public:
    void SetCaption(const std::string&) override {}
    void SetItem(const std::string&) override {}
    void SetPercent(int) override {}
    void Show() override {}
    void Hide() override {}
};

// Nobody watches the status line or the grid of a batch run. Its errors are
// boxes that wait for nobody: the library writes them to standard error.
class UnattendedViews : public SessionViews {
public:
    void SetStatusText(const std::string&) override {}
    void ConnectionStateChanged(bool, const std::string&) override {}
    void GroupRowChanged(std::size_t) override {}
    RunLog& Log() override { return log_; }
    ProgressView& Progress() override { return progress_; }
    void ShowError(const std::string& text) override { VxInfoDialog(text, ApplicationTitle); }

private:
    StandardOutputLog log_;
    NoProgressWindow progress_;
};

} // namespace

std::optional<BatchHalves> BatchRunOf(const QStringList& arguments) {
    if (arguments.isEmpty() || arguments.size() > 2 ||
        arguments.front().toUpper() != QLatin1String("BATCH"))
        return std::nullopt;
    if (arguments.size() == 1)
        return BatchHalves::Both;
    const QString half = arguments[1].toUpper();
    if (half == QLatin1String("GET"))
        return BatchHalves::GetOnly;
    if (half == QLatin1String("POST"))
        return BatchHalves::PostOnly;
    return std::nullopt;
}

std::optional<RunLock> EnterStartDirectory() {
    // A build keeps the directory it was started in.
    if (RunsInstalled())
        if (const std::string problem = EnterDataDirectory(DataDirectory()); !problem.empty()) {
            VxInfoDialog(problem, ApplicationTitle);
            return std::nullopt;
        }
    auto lock = RunLock::Acquire(".");
    if (!lock) {
        VxInfoDialog(lock.Error(), ApplicationTitle);
        return std::nullopt;
    }
    return std::move(lock).Value();
}

BatchStatus RunUnattended(const std::string& startDirectory, BatchHalves halves) {
    UnattendedViews views;
    Session session(views);
    OpeningNotices notices;
    const bool opened = Guarded(views, [&] { session.Open(startDirectory, notices); });
    if (!notices.Lines.empty())
        views.ShowError(notices.Text());
    // A run on half-read settings could fetch from, or post to, the wrong
    // place.
    const BatchStatus status =
        opened && !notices.StopsBatchRun ? session.RunBatch(halves) : BatchStatus::CouldNotStart;
    Guarded(views, [&] {
        session.Connection->DisconnectAndWait();
        if (session.Groups.GroupsChanged)
            session.SaveTable();
    });
    return status;
}
