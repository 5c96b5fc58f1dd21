#include "shell/windows/kill_rules_dialog.h"

#include "atomic_file.h"
#include "qwk/kill_rules.h"
#include "shell/windows/message_boxes.h"

#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <vector>

TKillRulesDialog::TKillRulesDialog(QWidget* parent) : OkCancelDialog(parent) {
    setObjectName("KillRulesDialog");
    setWindowTitle("Kill Rules");
    resize(560, 360);
    auto* help = new QLabel(
        "One rule a line: <i>groups field test value</i>, for example "
        "<code>*&nbsp;&nbsp;From&nbsp;&nbsp;contains&nbsp;&nbsp;spammer@example.com</code>. "
        "F1 tells the fields and tests.",
        this);
    help->setWordWrap(true);
    RulesEdit = new QPlainTextEdit(this);
    RulesEdit->setObjectName("RulesEdit");
    RulesEdit->setAccessibleName(QStringLiteral("Kill rules"));
    RulesEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    RulesEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    help->setBuddy(RulesEdit);
    ProblemsLabel = new QLabel(this);
    ProblemsLabel->setObjectName("ProblemsLabel");
    ProblemsLabel->setAccessibleName(QStringLiteral("Problems"));
    ProblemsLabel->setWordWrap(true);
    ProblemsLabel->setTextFormat(Qt::PlainText);
    ProblemsLabel->setStyleSheet("color: #b00000;");
    connect(RulesEdit, &QPlainTextEdit::textChanged, this, [this] { ShowProblems(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(help);
    layout->addWidget(RulesEdit, 1);
    layout->addWidget(ProblemsLabel);
    AddButtons(layout);
}

void TKillRulesDialog::Edit(const std::string& path, const std::string& text) {
    path_ = path;
    windowsLineEnds_ = text.find("\r\n") != std::string::npos;
    QString shown = QString::fromLocal8Bit(text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    RulesEdit->setPlainText(shown);
    ShowProblems();
    RulesEdit->setFocus();
}

void TKillRulesDialog::ShowProblems() {
    std::vector<std::string> problems;
    qwk::KillRules::Parse(RulesEdit->toPlainText().toLocal8Bit().toStdString(), problems);
    QStringList lines;
    for (const std::string& problem : problems)
        lines << QString::fromLocal8Bit(problem);
    // The run leaves such a line out and keeps the others, so Ok stays.
    if (!lines.isEmpty())
        lines << "The other rules apply.";
    ProblemsLabel->setText(lines.join('\n'));
    ProblemsLabel->setVisible(!lines.isEmpty());
}

void TKillRulesDialog::accept() {
    QString text = RulesEdit->toPlainText();
    // A text file's last line ends like the others.
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    if (windowsLineEnds_)
        text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    const AtomicWriteResult written = WriteFileAtomically(path_, text.toLocal8Bit().toStdString());
    if (!written.ok()) {
        QMessageBox::warning(this, QString::fromLatin1(ApplicationTitle),
                             QString::fromLocal8Bit("The kill rules could not be written to " +
                                                    path_ + ": " + written.error));
        return;
    }
    OkCancelDialog::accept();
}
