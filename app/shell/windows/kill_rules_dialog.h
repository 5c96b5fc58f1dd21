// The kill rules window: KILL.TXT of the start directory as text to edit,
// with what is wrong in it named while the user types.
#pragma once

#include "shell/windows/small_dialogs.h"

#include <string>

class QLabel;
class QPlainTextEdit;

class TKillRulesDialog : public OkCancelDialog {
    Q_OBJECT
public:
    explicit TKillRulesDialog(QWidget* parent = nullptr);
    // The file Ok writes, and its text as the window starts.
    void Edit(const std::string& path, const std::string& text);
    // Ok: writes the file; a failure is told with the path and the window
    // stays open, so nothing typed is lost.
    void accept() override;

    QPlainTextEdit* RulesEdit;
    // The lines the rules leave out, as the run would name them.
    QLabel* ProblemsLabel;

private:
    void ShowProblems();
    std::string path_;
    bool windowsLineEnds_ = false;
};
