#include "shell/windows/main_window.h"

#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "ascii.h"
#include "core/groups_file.h"
#include "core/queue_list.h"
#include "core/regular_file.h"
#include "core/window_placement.h"
#include "nntp/newsgroup_list_retrieval.h"
#include "qwk/group_plan.h"
#include "qwk/kill_rules.h"
#include "qwk_format/packet_packing.h"
#include "run_interruption.h"
#include "shell/windows/kill_rules_dialog.h"
#include "shell/windows/log_window.h"
#include "shell/windows/message_boxes.h"
#include "shell/windows/newsgroup_table_model.h"
#include "shell/windows/progress_form.h"
#include "shell/windows/settings_dialog.h"
#include "shell/windows/small_dialogs.h"
#include "vxutil.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

std::string Local8(const QString& s) {
    return s.toLocal8Bit().toStdString();
}
QString Text(const std::string& s) {
    return QString::fromLocal8Bit(s);
}

// The hourglass for the whole program while a step runs.
struct HourglassCursor {
    HourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~HourglassCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

template <typename Command> void TForm1::WithWindowDisabled(Command&& command) {
    // A Cancel belongs to the command it stopped; the connection's waits
    // would end at once on one left over.
    interruption::ClearStopRequest();
    setEnabled(false);
    ++runningCommands_;
    RunGuarded(std::forward<Command>(command));
    --runningCommands_;
    setEnabled(true);
    if (quitAfterRun_ && runningCommands_ == 0) {
        close();
        return;
    }
    ReturnFocusToGrid();
}

void TForm1::ReturnFocusToGrid() {
    if (isEnabled())
        StringGrid1->setFocus();
}

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), session_(*this) {
    setObjectName("Form1");
    setWindowTitle("Zandrel");
    resize(640, 400);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    CreateMenus();
    CreateToolbar();
    CreateGrid();
    statusBar()->setObjectName("StatusBar1");
    statusBar()->setSizeGripEnabled(false);
    StatusText = new QLabel;
    StatusText->setObjectName("StatusText");
    statusBar()->addWidget(StatusText, 1);
    ConnectionIndicator = new QLabel;
    ConnectionIndicator->setObjectName("ConnectionIndicator");
    statusBar()->addPermanentWidget(ConnectionIndicator);

    FormCreate();
    RestorePlacement();
}

TForm1::~TForm1() = default;

void TForm1::SetSecondaryWindows(const SecondaryWindows& windows) {
    windows_ = windows;
    // F1 in a dialog opens the help at that dialog's context.
    const std::pair<QWidget*, int> dialogs[] = {{windows_.Form2, SettingsHelpContext},
                                                {windows_.Form4, GroupHelpContext},
                                                {windows_.Form5, GroupHelpContext}};
    for (const auto& [dialog, context] : dialogs)
        if (dialog)
            connect(new QShortcut(QKeySequence(Qt::Key_F1), dialog), &QShortcut::activated, this,
                    [this, context = context] { ShowHelp(context); });
    if (windows_.Form6)
        windows_.Form6->SetAnchor(this);
    if (windows_.ProgressForm) {
        BindArchiveProgress(*ZipFile1, *windows_.ProgressForm);
        BindArchiveProgress(*UnzipFile1, *windows_.ProgressForm);
    }
}

void TForm1::CreateMenus() {
    auto action = [this](const char* name, const char* caption, auto slot) {
        auto* a = new QAction(QString::fromUtf8(caption), this);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    Connect1 = action("Connect1", "&Connect", &TForm1::ConnectAndWait);
    Disconnect1 = action("Disconnect1", "&Disconnect", &TForm1::DisconnectAndWait);
    GetArticles1 = action("GetArticles1", "&Get Articles", &TForm1::GetArticles1Click);
    PostArticles1 = action("PostArticles1", "&Post Articles", &TForm1::PostArticles1Click);
    GetAllNewsgroups1 =
        action("GetAllNewsgroups1", "Get &All Newsgroups", &TForm1::GetAllNewsgroups1Click);
    GetNewNewsgroups1 =
        action("GetNewNewsgroups1", "Get &New Newsgroups", &TForm1::GetNewNewsgroups1Click);
    SortListofNewsgroups1 = action("SortListofNewsgroups1", "&Sort List of Newsgroups",
                                   &TForm1::SortListofNewsgroups1Click);
    ExportListofQueuedNewsgroups1 =
        action("ExportListofQueuedNewsgroups1", "&Export List of Queued Newsgroups",
               &TForm1::ExportListofQueuedNewsgroups1Click);
    ImportListofQueuedNewsgroups1 =
        action("ImportListofQueuedNewsgroups1", "&Import List of Queued Newsgroups",
               &TForm1::ImportListofQueuedNewsgroups1Click);
    CatchUp1 = action("CatchUp1", "Catch &Up Selected Newsgroups", &TForm1::CatchUp1Click);
    GetArticles1->setShortcut(QKeySequence(Qt::Key_F5));
    // "&Sort List of Newsgroups" has the S.
    Settings1 = action("Settings1", "Se&ttings…", &TForm1::Settings1Click);
    Settings1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    KillRules1 = action("KillRules1", "&Kill Rules…", &TForm1::KillRules1Click);
    Exit1 = action("Exit1", "E&xit", &QWidget::close);
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    Find1 = action("Find1", "&Find…", &TForm1::Find1Click);
    Find1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    FindNext1 = action("FindNext1", "Find &Next", &TForm1::FindNextMatch);
    FindNext1->setShortcut(QKeySequence(Qt::Key_F3));
    HelpTopics1 = action("HelpTopics1", "&Help Topics", &TForm1::HelpTopics1Click);
    AboutZandrel1 = action("AboutZandrel1", "&About Zandrel…", &TForm1::AboutZandrel1Click);
    ViewLog1 = action("ViewLog1", "&Log", &TForm1::ViewLog1Click);

    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("File1");
    file->addAction(Connect1);
    file->addAction(Disconnect1);
    file->addSeparator();
    file->addAction(GetArticles1);
    file->addAction(PostArticles1);
    file->addSeparator();
    file->addAction(GetAllNewsgroups1);
    file->addAction(GetNewNewsgroups1);
    file->addAction(SortListofNewsgroups1);
    file->addSeparator();
    file->addAction(ExportListofQueuedNewsgroups1);
    file->addAction(ImportListofQueuedNewsgroups1);
    file->addAction(CatchUp1);
    file->addSeparator();
    file->addAction(Settings1);
    file->addAction(KillRules1);
    file->addAction(Exit1);
    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->setObjectName("Edit1");
    edit->addAction(Find1);
    edit->addAction(FindNext1);
    QMenu* view = menuBar()->addMenu("&View");
    view->setObjectName("View1");
    view->addAction(ViewLog1);
    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("Help1");
    help->addAction(HelpTopics1);
    help->addAction(AboutZandrel1);
}

void TForm1::CreateToolbar() {
    struct Button {
        QAction* action;
        int x;
        const char* hint;
        QStyle::StandardPixmap icon;
    };
    const Button buttons[9] = {
        {Connect1, 8, "Connect to NNTP Server", QStyle::SP_DriveNetIcon},
        {Disconnect1, 32, "Disconnect From NNTP Server", QStyle::SP_BrowserStop},
        {GetArticles1, 64, "Get Articles", QStyle::SP_ArrowDown},
        {PostArticles1, 88, "Post Articles", QStyle::SP_ArrowUp},
        {GetAllNewsgroups1, 120, "Get All Newsgroups", QStyle::SP_FileDialogListView},
        {GetNewNewsgroups1, 144, "Get New Newsgroups", QStyle::SP_FileDialogNewFolder},
        {SortListofNewsgroups1, 168, "Sort List of Newsgroups", QStyle::SP_FileDialogDetailedView},
        {ExportListofQueuedNewsgroups1, 200, "Export List of Queued Newsgroups",
         QStyle::SP_DialogSaveButton},
        {ImportListofQueuedNewsgroups1, 224, "Import List of Queued Newsgroups",
         QStyle::SP_DialogOpenButton},
    };
    Panel1 = new QFrame;
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(41);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    for (int i = 0; i < 9; ++i) {
        const Button& b = buttons[i];
        // QIcon draws the disabled look.
        b.action->setIcon(style()->standardIcon(b.icon));
        b.action->setToolTip(QString::fromLatin1(b.hint));
        auto* button = new QToolButton(Panel1);
        button->setObjectName(QString("SpeedButton%1").arg(i + 1));
        button->setDefaultAction(b.action);
        button->setAutoRaise(true);
        button->setGeometry(b.x, 8, 25, 25);
        button->setIconSize(QSize(18, 18));
        SpeedButtons[i] = button;
    }
}

void TForm1::CreateGrid() {
    StringGrid1 = new QTableView;
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setAccessibleName(QStringLiteral("Newsgroups"));
    GridModel = new NewsGroupTableModel(Groups, this);
    GridModel->QueueSettings = &settings;
    StringGrid1->setModel(GridModel);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows at once for Catch Up.
    StringGrid1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setShowGrid(true);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(StringGrid1->fontMetrics().height() + 6);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    StringGrid1->setColumnWidth(0, 300);
    StringGrid1->setColumnWidth(1, 121);
    StringGrid1->setColumnWidth(2, 117);
    StringGrid1->setColumnWidth(3, 80);
    StringGrid1->installEventFilter(this);
    rowRepaintTimer_ = new QTimer(this);
    rowRepaintTimer_->setSingleShot(true);
    rowRepaintTimer_->setInterval(100);
    connect(rowRepaintTimer_, &QTimer::timeout, this, &TForm1::RepaintChangedRows);
    connect(StringGrid1, &QTableView::doubleClicked, this, &TForm1::EditGroupSettings);
    StringGrid1->horizontalHeader()->setSectionsClickable(true);
    connect(StringGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TForm1::SortByColumn);

    EmptyTableGuide = new QLabel(StringGrid1->viewport());
    EmptyTableGuide->setObjectName("EmptyTableGuide");
    EmptyTableGuide->setAlignment(Qt::AlignCenter);
    EmptyTableGuide->setWordWrap(true);
    EmptyTableGuide->setText(
        "No newsgroups yet. <a href=\"settings\">Open Settings…</a> to enter your news server, "
        "then Connect and Get All Newsgroups.");
    connect(EmptyTableGuide, &QLabel::linkActivated, this, &TForm1::Settings1Click);
    // The link is reached by Tab and followed by Enter, as a button would be.
    EmptyTableGuide->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                             Qt::LinksAccessibleByKeyboard);
    EmptyTableGuide->setFocusPolicy(Qt::StrongFocus);
    EmptyTableGuide->setAccessibleName(QStringLiteral("Open Settings"));
    EmptyTableGuide->setAccessibleDescription(
        QStringLiteral("No newsgroups yet: enter your news server in Settings, then Connect and "
                       "Get All Newsgroups."));
    StringGrid1->viewport()->installEventFilter(this);
    connect(GridModel, &QAbstractItemModel::modelReset, this, &TForm1::UpdateEmptyTableGuide);
    connect(GridModel, &QAbstractItemModel::rowsInserted, this, &TForm1::UpdateEmptyTableGuide);
    connect(GridModel, &QAbstractItemModel::rowsRemoved, this, &TForm1::UpdateEmptyTableGuide);

    FilterEdit = new QLineEdit;
    FilterEdit->setObjectName("FilterEdit");
    FilterEdit->setPlaceholderText(QStringLiteral("Filter newsgroups by name"));
    FilterEdit->setAccessibleName(QStringLiteral("Filter newsgroups"));
    FilterEdit->setClearButtonEnabled(true);
    connect(FilterEdit, &QLineEdit::textChanged, this, &TForm1::ApplyFilter);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(FilterEdit);
    layout->addWidget(StringGrid1);
    setTabOrder(FilterEdit, StringGrid1);
    setTabOrder(StringGrid1, EmptyTableGuide);
    setCentralWidget(central);
}

void TForm1::FormCreate() {
    ConnectionStateChanged(false, {});
    Groups.Clear();
    // Values that could not be read and lines of GROUPS.DAT that were
    // skipped: the start goes on, and the user is told once it is done.
    OpeningNotices notices;
    startedCleanly_ = RunGuarded([&] {
        const std::string startDirectory = Local8(QDir::currentPath());
        Help.SetPath(VxSlashIt(startDirectory) + "ZANDREL.HLP");
        const bool loaded = session_.Open(startDirectory, notices);
        if (loaded)
            FillGrid();
    });
    if (!notices.Lines.empty())
        ShowErrorBox(notices.Text());
    if (notices.StopsBatchRun)
        startedCleanly_ = false;
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (hiddenStatusText_) {
        StatusText->setText(Text(*hiddenStatusText_));
        hiddenStatusText_.reset();
    }
    if (splash_) { // FormShow
        // Closed now, not when the event loop next gets to deleting it.
        splash_->close();
        splash_->deleteLater();
        splash_ = nullptr;
    }
    UpdateEmptyTableGuide();
}

void TForm1::UpdateEmptyTableGuide() {
    EmptyTableGuide->setGeometry(StringGrid1->viewport()->rect().adjusted(16, 0, -16, 0));
    EmptyTableGuide->setVisible(GridModel->rowCount() == 0);
}

void TForm1::RestorePlacement() {
    const auto placement = ReadWindowPlacement(IniPath());
    if (!placement)
        return;
    setGeometry(placement->Left, placement->Top, placement->Width, placement->Height);
    // A screen that is gone since would leave the window out of reach.
    if (QScreen* screen = QGuiApplication::screenAt(geometry().center()); !screen)
        if (QScreen* primary = QGuiApplication::primaryScreen())
            move(primary->availableGeometry().center() - rect().center());
    if (placement->Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    QHeaderView* header = StringGrid1->horizontalHeader();
    for (int column = 0;
         column < header->count() && column < static_cast<int>(placement->ColumnWidths.size());
         ++column)
        if (placement->ColumnWidths[column] > 0)
            header->resizeSection(column, placement->ColumnWidths[column]);
}

void TForm1::SavePlacement() {
    WindowPlacement placement;
    const QRect normal = isMaximized() ? normalGeometry() : geometry();
    placement.Left = normal.left();
    placement.Top = normal.top();
    placement.Width = normal.width();
    placement.Height = normal.height();
    placement.Maximized = isMaximized();
    const QHeaderView* header = StringGrid1->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        placement.ColumnWidths.push_back(header->sectionSize(column));
    // Only a convenience: a file that cannot take it loses nothing else.
    WriteWindowPlacement(placement, IniPath());
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A long command is waiting in a nested loop; it ends first. Asked to,
    // it stops at its next safe point, as Cancel stops it, and the window
    // closes then.
    if (runningCommands_ > 0) {
        event->ignore();
        if (quitAfterRun_ ||
            !VxYesNoDialog("A run is in progress. Stop it and quit?", ApplicationTitle))
            return;
        quitAfterRun_ = true;
        interruption::RequestStop();
        if (windows_.Form6)
            windows_.Form6->Cancel();
        return;
    }
    FormClose();
    event->accept();
}

void TForm1::FormClose() {
    if (closed_)
        return;
    closed_ = true;
    if (startedCleanly_)
        SavePlacement();
    RunGuarded([this] {
        DisconnectAndWait();
        if (Groups.GroupsChanged)
            session_.SaveTable();
    });
    if (windows_.Form6)
        windows_.Form6->hide();
    if (windows_.ProgressForm)
        windows_.ProgressForm->hide();
}

// ConnectionView

// The status changes several times per article; while the window is hidden
// (before it is first shown) only the last text is kept, for when it is.
void TForm1::SetStatusText(const std::string& text) {
    if (windows_.Form6)
        windows_.Form6->SetTransferText(text);
    if (!isVisible()) {
        hiddenStatusText_ = text;
        return;
    }
    StatusText->setText(Text(text));
}

// The commands that need the server connect when they run, so only
// Connect and Disconnect follow the connection's state.
void TForm1::ConnectionStateChanged(bool connected, const std::string& host) {
    ConnectionIndicator->setText(connected ? "Connected to " + Text(host)
                                           : QStringLiteral("Not connected"));
    Connect1->setEnabled(!connected);
    Disconnect1->setEnabled(connected);
}

RunLog& TForm1::Log() {
    return *windows_.Form6;
}

ProgressView& TForm1::Progress() {
    return *windows_.ProgressForm;
}

void TForm1::ShowError(const std::string& text) {
    ShowErrorBox(text);
}

void TForm1::GroupRowChanged(std::size_t index) {
    changedRows_.push_back(index);
    if (!rowRepaintTimer_->isActive())
        rowRepaintTimer_->start();
}

void TForm1::RepaintChangedRows() {
    rowRepaintTimer_->stop();
    std::sort(changedRows_.begin(), changedRows_.end());
    changedRows_.erase(std::unique(changedRows_.begin(), changedRows_.end()), changedRows_.end());
    for (std::size_t index : changedRows_)
        if (index < Groups.Count())
            GridModel->RowChanged(index);
    changedRows_.clear();
}

// Grid

int TForm1::CurrentGridRow() const {
    const QModelIndex current = StringGrid1->currentIndex();
    if (current.isValid())
        return current.row() + 1;
    return Groups.Empty() ? 0 : 1;
}

void TForm1::SetCurrentGridRow(int row) {
    if (row < 1 || row > static_cast<int>(Groups.Count()))
        return;
    const QModelIndex index = GridModel->index(row - 1, 0);
    StringGrid1->setCurrentIndex(index);
    StringGrid1->scrollTo(index);
}

void TForm1::FillGrid() {
    HourglassCursor hourglass;
    const int row = CurrentGridRow();
    GridModel->Reset();
    SetCurrentGridRow(std::min(std::max(row, 1), static_cast<int>(Groups.Count())));
    if (!FilterEdit->text().isEmpty())
        ApplyFilter();
}

void TForm1::ApplyFilter() {
    HourglassCursor hourglass;
    const std::string upperNeedle = ascii::Upper(Local8(FilterEdit->text().trimmed()));
    const int rows = GridModel->rowCount();
    int firstShown = -1;
    StringGrid1->setUpdatesEnabled(false);
    for (int row = 0; row < rows; ++row) {
        const bool shown =
            upperNeedle.empty() ||
            ascii::Upper(Groups[static_cast<std::size_t>(row)].Name).find(upperNeedle) !=
                std::string::npos;
        if (StringGrid1->isRowHidden(row) == shown)
            StringGrid1->setRowHidden(row, !shown);
        if (shown && firstShown < 0)
            firstShown = row;
    }
    StringGrid1->setUpdatesEnabled(true);
    // The current row stays if it is still shown, else the first one shown is.
    const QModelIndex current = StringGrid1->currentIndex();
    if ((!current.isValid() || StringGrid1->isRowHidden(current.row())) && firstShown >= 0)
        SetCurrentGridRow(firstShown + 1);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == StringGrid1->viewport() && event->type() == QEvent::Resize)
        UpdateEmptyTableGuide();
    if (watched == StringGrid1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            EditGroupSettings();
            return true;
        }
        // Space ticks the current row's box, as in a newsreader's list.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const int row = CurrentGridRow();
            if (row >= 1 && row <= static_cast<int>(Groups.Count()) &&
                !GridModel->ToggleQueued(row - 1))
                VxInfoDialog("Every conference number up to " + std::to_string(MaxConference) +
                                 " is taken; unqueue a group first.",
                             ApplicationTitle);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ShowHelp(MainWindowHelpContext);
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Commands

void TForm1::ConnectAndWait() {
    struct FocusBack {
        TForm1* form;
        ~FocusBack() { form->ReturnFocusToGrid(); }
    } focusBack{this};
    interruption::ClearStopRequest();
    RunGuarded([this] {
        const TransferOutcome connected = Connection->ConnectAndWait();
        if (connected)
            return;
        const std::string fingerprint = Connection->NNTP1.PeerCertificateFingerprint();
        if (connected.ControlError != nntpErrorCertificate || fingerprint.empty()) {
            ShowErrorBox(ConnectFailureMessage(settings, connected));
            return;
        }
        // The user may trust exactly this certificate; any other is still
        // refused.
        if (!VxYesNoDialog(connected.Text + "\n\nTrust this certificate for " +
                               settings.NntpServer + " and connect?",
                           ApplicationTitle))
            return;
        settings.AcceptedCertificate = fingerprint;
        settings.UnreadTexts.erase(SettingsKeyNntpCertificate);
        WriteSettings(settings, IniPath());
        if (const TransferOutcome again = Connection->ConnectAndWait(); !again)
            ShowErrorBox(ConnectFailureMessage(settings, again));
    });
}

bool TForm1::ConnectIfNeeded() {
    if (Connection->Disconnected())
        ConnectAndWait();
    return !Connection->Disconnected();
}

void TForm1::DisconnectAndWait() {
    RunGuarded([this] { Connection->DisconnectAndWait(); });
    ReturnFocusToGrid();
}

void TForm1::GetArticles1Click() {
    WithWindowDisabled([this] {
        interruption::ClearStopRequest();
        if (!ConnectIfNeeded())
            return;
        const qwk::RetrievalSummary summary = session_.RetrievalRun();
        if (quitAfterRun_)
            return;
        ShowRunSummary(RetrievalResultText(summary),
                       summary.ServerFailed || summary.Stopped || !summary.Skipped.empty() ||
                           !summary.RefusedGroups.empty(),
                       settings.WorkDirectory);
    });
}

void TForm1::PostArticles1Click() {
    WithWindowDisabled([this] {
        interruption::ClearStopRequest();
        if (!ConnectIfNeeded())
            return;
        const PostingSummary posted = session_.PostingRun();
        if (quitAfterRun_)
            return;
        if (!posted.ConferenceChanges.empty())
            FillGrid(); // the reader added or dropped groups
        if (!posted.Ran && !posted.Failure.empty())
            ShowErrorBox(posted.Failure + "; it is kept as it is.");
        else if (!posted.Ran && posted.ArchiveName.empty())
            ShowRunSummary("No reply packet " + settings.QwkId + ".REP in " +
                               settings.WorkDirectory + "; nothing to post.",
                           false, settings.WorkDirectory);
        else if (posted.Ran)
            ShowRunSummary(PostingResultText(posted),
                           posted.NotPosted > 0 || posted.SetAside > 0 ||
                               posted.Packet.KeptUnreadRest || !posted.Packet.ArchiveUpdated ||
                               !posted.Failure.empty(),
                           settings.WorkDirectory);
    });
}

void TForm1::CatchUp1Click() {
    std::vector<std::size_t> chosen;
    for (const QModelIndex& row : StringGrid1->selectionModel()->selectedRows())
        chosen.push_back(static_cast<std::size_t>(row.row()));
    if (chosen.empty() && CurrentGridRow() >= 1)
        chosen.push_back(static_cast<std::size_t>(CurrentGridRow() - 1));
    if (chosen.empty())
        return;
    std::sort(chosen.begin(), chosen.end());
    if (Connection->Disconnected())
        ConnectAndWait();
    WithWindowDisabled([this, &chosen] {
        if (Connection->Disconnected())
            return;
        ShowRunSummary(session_.CatchUp(chosen), false, settings.WorkDirectory);
    });
}

// The newsgroup list arrives as one transfer, which cannot stop half way:
// the progress window shows it without Cancel.
void TForm1::ShowListProgress(const char* caption) {
    if (!windows_.Form6)
        return;
    TForm6& window = *windows_.Form6;
    window.Clear();
    window.SetCaption(caption);
    window.Show();
    window.SetCancellable(false);
    window.SetProgress({"Receiving the list of newsgroups from " + settings.NntpServer, "", 0, 0});
}

void TForm1::GetAllNewsgroups1Click() {
    WithWindowDisabled([this] {
        if (!ConnectIfNeeded())
            return;
        const LogHider hider(windows_.Form6);
        if (Groups.Empty())
            ShowListProgress("Getting all newsgroups");
        GetAllNewsgroups(
            *Connection, Groups, settings, StartDirectory,
            [this](const std::string& q) {
                const bool yes = VxYesNoDialog(q, ApplicationTitle);
                if (yes)
                    ShowListProgress("Getting all newsgroups");
                return yes;
            },
            [this] { FillGrid(); });
    });
}

void TForm1::GetNewNewsgroups1Click() {
    WithWindowDisabled([this] {
        if (!ConnectIfNeeded())
            return;
        const LogHider hider(windows_.Form6);
        ShowListProgress("Getting new newsgroups");
        // New groups go where the table's order puts them, not at the bottom.
        const bool sortedByName = std::is_sorted(
            Groups.Items().begin(), Groups.Items().end(), [](const auto& a, const auto& b) {
                return NewsgroupNameLess(static_cast<const NewsGroupRecord&>(*a).Name,
                                         static_cast<const NewsGroupRecord&>(*b).Name);
            });
        GetNewNewsgroups(*Connection, Groups, settings, StartDirectory, [this, sortedByName] {
            if (sortColumn_ >= 0 || sortedByName) {
                SortGroupsByColumn(Groups, std::max(sortColumn_, 0));
                session_.SaveTable();
            }
            FillGrid();
        });
    });
}

void TForm1::SortListofNewsgroups1Click() {
    SortByColumn(0);
}

void TForm1::SortByColumn(int column) {
    sortColumn_ = column;
    StringGrid1->horizontalHeader()->setSortIndicatorShown(true);
    // The article count sorts the largest first.
    StringGrid1->horizontalHeader()->setSortIndicator(column, column == 3 ? Qt::DescendingOrder
                                                                          : Qt::AscendingOrder);
    WithWindowDisabled([this, column] {
        {
            HourglassCursor hourglass;
            SortGroupsByColumn(Groups, column);
        }
        // The grid shows the new order even when the save fails.
        try {
            HourglassCursor hourglass;
            session_.SaveTable();
        } catch (...) {
            FillGrid();
            throw;
        }
        FillGrid();
    });
}

void TForm1::ExportListofQueuedNewsgroups1Click() {
    WithWindowDisabled([this] {
        {
            HourglassCursor hourglass;
            ExportQueuedNewsgroups(Groups, StartDirectory);
        }
        std::size_t queued = 0;
        for (std::size_t i = 0; i < Groups.Count(); ++i)
            queued += Groups[i].Conference >= 0 ? 1 : 0;
        VxInfoDialog(std::to_string(queued) +
                         (queued == 1 ? " queued newsgroup" : " queued newsgroups") +
                         " written to " + QueueListPath(StartDirectory) + ".",
                     ApplicationTitle);
    });
}

void TForm1::ImportListofQueuedNewsgroups1Click() {
    WithWindowDisabled([this] {
        const auto changed = ImportQueuedNewsgroups(
            Groups, StartDirectory,
            [](const std::string& q) { return VxYesNoDialog(q, ApplicationTitle); },
            [](const std::string& m) { VxInfoDialog(m, ApplicationTitle); });
        for (std::size_t index : changed)
            GridModel->RowChanged(index);
    });
}

void TForm1::Settings1Click() {
    if (!windows_.Form2)
        return;
    RunGuarded([this] { EditSettings(*windows_.Form2, settings, IniPath()); });
    ReturnFocusToGrid();
}

void TForm1::KillRules1Click() {
    const std::string path = qwk::KillRules::PathIn(StartDirectory);
    const RegularFileRead read = ReadRegularFile(path);
    // Ok would replace a file the window could not show.
    if (read.outcome != RegularFileRead::Read && read.outcome != RegularFileRead::Missing) {
        VxInfoDialog(read.error, ApplicationTitle);
        return;
    }
    TKillRulesDialog dialog(this);
    connect(new QShortcut(QKeySequence(Qt::Key_F1), &dialog), &QShortcut::activated, this,
            [this] { ShowHelp(GroupHelpContext); });
    dialog.Edit(path, read.contents);
    dialog.exec();
    ReturnFocusToGrid();
}

void TForm1::Find1Click() {
    TForm4* dialog = windows_.Form4;
    if (!dialog)
        return;
    dialog->Edit1->setText(Text(FindText));
    dialog->Edit1->setFocus();
    if (dialog->exec() != QDialog::Accepted)
        return;
    FindText = Local8(dialog->Edit1->text());
    FindNextMatch();
}

void TForm1::FindNextMatch() {
    if (FindText.empty())
        return;
    std::optional<std::size_t> match;
    bool wrapped = false;
    {
        HourglassCursor hourglass;
        const auto letThrough = [] { QCoreApplication::processEvents(); };
        const std::ptrdiff_t current = CurrentGridRow() - 1;
        match = ::FindNextMatch(Groups, current, FindText, letThrough);
        // On from the top, as a text editor's search goes on.
        if (!match && current >= 0) {
            match = ::FindNextMatch(Groups, -1, FindText, letThrough);
            wrapped = match.has_value();
        }
    }
    if (match) {
        SetCurrentGridRow(static_cast<int>(*match) + 1);
        if (wrapped)
            statusBar()->showMessage(QString::fromLatin1(FindWrappedNote), 5000);
        return;
    }
    VxInfoDialog("No more matches.", ApplicationTitle);
}

void TForm1::EditGroupSettings() {
    const int row = CurrentGridRow();
    if (!windows_.Form5 || row < 1 || row > static_cast<int>(Groups.Count()))
        return;
    const auto index = static_cast<std::size_t>(row - 1);
    const GroupSettingsTexts texts = GroupSettingsTextsOf(Groups[index]);
    TForm5* dialog = windows_.Form5;
    dialog->Table = &Groups;
    dialog->Index = index;
    dialog->GroupName->setText(Text(Groups[index].Name));
    dialog->ConferenceEdit->setText(Text(texts.Conference));
    // A group never fetched is offered the first fetch it gets when queued.
    const bool neverFetched = Groups[index].Conference < 0 && Groups[index].LastRead == 0;
    dialog->LastReadEdit->setText(
        neverFetched ? QString::number(qwk::FirstFetchLastRead(settings.FirstFetch))
                     : Text(texts.LastRead));
    dialog->ConferenceEdit->setFocus();
    if (dialog->exec() != QDialog::Accepted)
        return;
    // The dialog closes on Ok only with texts that apply.
    if (!ApplyGroupSettings(
            Groups, index,
            {Local8(dialog->ConferenceEdit->text()), Local8(dialog->LastReadEdit->text())}))
        return;
    GridModel->RowChanged(index);
}

void TForm1::ShowHelp(int context) {
    if (!Help.ShowContext(context))
        VxInfoDialog(Help.MissingText(), ApplicationTitle);
}

void TForm1::HelpTopics1Click() {
    if (!Help.Command(HELP_FINDER, 0))
        VxInfoDialog(Help.MissingText(), ApplicationTitle);
}

void TForm1::ViewLog1Click() {
    if (!windows_.Form6)
        return;
    windows_.Form6->FlushPendingLines();
    windows_.Form6->show();
    windows_.Form6->raise();
    windows_.Form6->activateWindow();
}

void TForm1::AboutZandrel1Click() {
    if (windows_.AboutBox)
        windows_.AboutBox->exec();
}
