// The main window: menu, toolbar, newsgroup grid and status line. Every user
// command is one of its slots, and it holds the connection and the table.
#pragma once

#include "help.h"
#include "session/session.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QTableView;
class QToolButton;
class NewsGroupTableModel;
class TForm2;
class TAboutBox;
class TForm4;
class TForm5;
class TForm6;
class TProgressForm;
class TSplashScreen;

// The secondary windows, created after the main window in this order.
struct SecondaryWindows {
    TForm2* Form2 = nullptr;
    TAboutBox* AboutBox = nullptr;
    TForm4* Form4 = nullptr;
    TForm5* Form5 = nullptr;
    TForm6* Form6 = nullptr;
    TProgressForm* ProgressForm = nullptr;
};

// The status line's note when Find Next went on from the top.
inline constexpr const char* FindWrappedNote =
    "Passed the end of the list; continued from the top.";

// The main window: menu, toolbar, newsgroup grid and status line. The open
// session (files, connection, runs) is the window's; it shows what that
// reports and decides what can be used when.
class TForm1 : public QMainWindow, public SessionViews {
    Q_OBJECT
    Session session_;

public:
    // Creates the window's components (the connection, then the zip and the
    // unzip component, which end the program when their library is missing)
    // and runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Also routes both archive components' progress to the progress window.
    void SetSecondaryWindows(const SecondaryWindows& windows);
    void SetSplash(TSplashScreen* splash) { splash_ = splash; }

    // SessionViews
    void SetStatusText(const std::string& text) override;
    void ConnectionStateChanged(bool connected, const std::string& host) override;
    void GroupRowChanged(std::size_t index) override;
    RunLog& Log() override;
    ProgressView& Progress() override;
    void ShowError(const std::string& text) override;

    // The session's parts, by the names the rest of the program knows them.
    std::string& StartDirectory = session_.StartDirectory;
    std::string& TempDirectory = session_.TempDirectory;
    std::string IniPath() const { return session_.IniPath(); }
    Settings& settings = session_.settings;
    NewsGroupTable& Groups = session_.Groups;
    std::unique_ptr<NewsConnection>& Connection = session_.Connection;
    std::unique_ptr<TZipFile>& ZipFile1 = session_.ZipFile1;
    std::unique_ptr<TUnzipFile>& UnzipFile1 = session_.UnzipFile1;
    std::string FindText;
    HelpFile Help;

    // Components, by the names the rest of the program knows them.
    QTableView* StringGrid1 = nullptr;
    NewsGroupTableModel* GridModel = nullptr;
    QFrame* Panel1 = nullptr;
    QAction *Connect1, *Disconnect1, *GetArticles1, *PostArticles1, *GetAllNewsgroups1,
        *GetNewNewsgroups1, *SortListofNewsgroups1, *ExportListofQueuedNewsgroups1,
        *ImportListofQueuedNewsgroups1, *CatchUp1, *Settings1, *KillRules1, *Exit1, *Find1,
        *FindNext1, *HelpTopics1, *AboutZandrel1, *ViewLog1;
    QToolButton* SpeedButtons[9] = {};
    // The status line: the connection's texts on the left, and whether the
    // program is connected on the right, where menu tips do not cover it.
    QLabel* StatusText = nullptr;
    QLabel* ConnectionIndicator = nullptr;
    // One line over an empty grid saying how to fill it, with a link to Settings.
    QLabel* EmptyTableGuide = nullptr;
    // Over the grid: typing narrows the rows to the names that contain it.
    QLineEdit* FilterEdit = nullptr;

    // The grid's current row, counting the header as row 0.
    int CurrentGridRow() const;
    void SetCurrentGridRow(int row);
    void FillGrid();

public slots:
    void ConnectAndWait();
    void DisconnectAndWait();
    // What every command that needs the server does first; false when no
    // connection could be made (the user was told why).
    bool ConnectIfNeeded();
    void GetArticles1Click();
    void PostArticles1Click();
    void GetAllNewsgroups1Click();
    void GetNewNewsgroups1Click();
    void SortListofNewsgroups1Click();
    void ExportListofQueuedNewsgroups1Click();
    void ImportListofQueuedNewsgroups1Click();
    void CatchUp1Click();
    void Settings1Click();
    // KILL.TXT in a small window; Ok writes it.
    void KillRules1Click();
    void Find1Click();
    void FindNextMatch();
    void HelpTopics1Click();
    void AboutZandrel1Click();
    void EditGroupSettings();
    // A click on a column title: the table sorted by that column, saved and
    // shown, as the sort command does by name.
    void SortByColumn(int column);
    void ViewLog1Click();
    // Shows only the rows whose name contains the filter box's text.
    void ApplyFilter();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateMenus();
    void CreateToolbar();
    void CreateGrid();
    void FormCreate();
    void FormClose();
    void ShowHelp(int context);
    // Runs a long command with the whole window disabled, enabling it again
    // whatever the outcome; an error it raises is shown in the error box.
    template <typename Command> void WithWindowDisabled(Command&& command);

    void RepaintChangedRows();
    void UpdateEmptyTableGuide();
    void ShowListProgress(const char* caption);
    void RestorePlacement();
    void SavePlacement();
    // After a command the keyboard is back on the grid, so Enter opens a group.
    void ReturnFocusToGrid();

    SecondaryWindows windows_;
    // Rows changed by a run, repainted together a few times a second.
    std::vector<std::size_t> changedRows_;
    class QTimer* rowRepaintTimer_ = nullptr;
    // The status text while the window is hidden, shown with the window.
    std::optional<std::string> hiddenStatusText_;
    TSplashScreen* splash_ = nullptr;
    bool closed_ = false;
    bool startedCleanly_ = false;
    int runningCommands_ = 0;
    // The user chose to quit during a run: it stops at its next safe point
    // and the window closes when it has.
    bool quitAfterRun_ = false;
    // The column the table was last sorted by in this session; -1 for none.
    int sortColumn_ = -1;
};
