#include "shell/windows/settings_dialog.h"

#include "shell/windows/message_boxes.h"
#include "vxutil.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QLineEdit* AddRow(QFormLayout* form, const char* label, const char* name) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setAccessibleName(QString::fromLatin1(label));
    form->addRow(QString::fromLatin1(label), edit);
    return edit;
}

// A drop-down is spoken by its label, not by the value it shows.
QComboBox* AddChoice(QFormLayout* form, const char* label, const char* name) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(QString::fromLatin1(label));
    form->addRow(QString::fromLatin1(label), box);
    return box;
}

// What each packet character set suits, shown under the choice.
const char* CharacterSetAdvice(mime::PacketCharset charset) {
    switch (charset) {
    case mime::PacketCharset::Latin1:
        return "For readers that show Latin-1 as it is: MultiMail with Charset CP437, on a UTF-8 "
               "terminal started as luit -encoding ISO8859-1 mm.";
    case mime::PacketCharset::Utf8:
        return "For readers that pass the text through to a UTF-8 terminal: MultiMail with "
               "Charset CP437. Every character shows; columns may shift a little.";
    case mime::PacketCharset::Cp437:
        break;
    }
    return "The classic QWK set, for DOS readers and MultiMail as it comes; on a UTF-8 terminal "
           "start MultiMail as luit -encoding ISO8859-1 mm, or accents are lost.";
}

// A field some command cannot do without: its label in bold, and what needs
// it in the empty box and its tip.
void MarkNeeded(QFormLayout* form, QLineEdit* edit, const char* neededFor) {
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(edit))) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    edit->setPlaceholderText(QString::fromLatin1(neededFor));
    edit->setToolTip(QString::fromLatin1(neededFor));
}

// Only what the pattern allows can be typed; the range is checked as a whole.
void AllowOnly(QLineEdit* edit, const char* pattern) {
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), edit));
}

QWidget* NewPage(QTabWidget* tabs, const char* title, QFormLayout*& form) {
    auto* page = new QWidget;
    form = new QFormLayout(page);
    tabs->addTab(page, QString::fromLatin1(title));
    return page;
}

QString Text(const std::string& s) {
    return QString::fromLocal8Bit(s);
}
std::string Text(const QLineEdit* edit) {
    return edit->text().toLocal8Bit().toStdString();
}
} // namespace

TForm2::TForm2(QWidget* parent) : OkCancelDialog(parent) {
    setObjectName("Form2");
    setWindowTitle("Settings");
    resize(640, 400);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setAccessibleName(QStringLiteral("Settings pages"));

    QFormLayout* form = nullptr;
    NewPage(PageControl1, "NNTP Settings", form);
    Edit1 = AddRow(form, "NNTP Server", "Edit1");
    Edit2 = AddRow(form, "NNTP Remote Port", "Edit2");
    Edit3 = AddRow(form, "NNTP User ID", "Edit3");
    Edit4 = AddRow(form, "NNTP Password", "Edit4");
    Edit4->setEchoMode(QLineEdit::Password);
    MarkNeeded(form, Edit1, "Needed to connect");
    AllowOnly(Edit2, "[0-9]{0,5}");
    SecurityBox = AddChoice(form, "NNTP Security", "SecurityBox");
    for (const auto security : {NntpSecurity::None, NntpSecurity::Tls, NntpSecurity::StartTls})
        SecurityBox->addItem(QString::fromLatin1(NntpSecurityName(security)),
                             static_cast<int>(security));
    // TLS from the first byte has a port of its own; the plain one would
    // only meet a server waiting for clear text.
    connect(SecurityBox, &QComboBox::activated, this, [this] {
        if (static_cast<NntpSecurity>(SecurityBox->currentData().toInt()) == NntpSecurity::Tls &&
            Edit2->text().trimmed() == QString::number(DefaultNntpPort))
            Edit2->setText(QString::number(DefaultNntpTlsPort));
    });
    CompressionBox = AddChoice(form, "Compression", "CompressionBox");
    for (const auto compression :
         {NntpCompression::Auto, NntpCompression::On, NntpCompression::Off})
        CompressionBox->addItem(QString::fromLatin1(NntpCompressionName(compression)),
                                static_cast<int>(compression));
    CompressionBox->setToolTip(QStringLiteral(
        "COMPRESS DEFLATE when the server offers it. Auto: only once the link proves slow"));
    FirstFetchBox = new QSpinBox;
    FirstFetchBox->setObjectName("FirstFetchBox");
    FirstFetchBox->setRange(0, 1000000);
    FirstFetchBox->setSpecialValueText(QStringLiteral("Every article the server has"));
    FirstFetchBox->setPrefix(QStringLiteral("The newest "));
    FirstFetchBox->setSuffix(QStringLiteral(" articles"));
    form->addRow(QStringLiteral("First fetch of a new group"), FirstFetchBox);
    ArticlesPerRunBox = new QSpinBox;
    ArticlesPerRunBox->setObjectName("ArticlesPerRunBox");
    ArticlesPerRunBox->setRange(0, 1000000);
    ArticlesPerRunBox->setSpecialValueText(QStringLiteral("No limit"));
    ArticlesPerRunBox->setSuffix(QStringLiteral(" articles, the newest"));
    form->addRow(QStringLiteral("Most per group and run"), ArticlesPerRunBox);
    NewPage(PageControl1, "Identity", form);
    NameEdit = AddRow(form, "Name", "NameEdit");
    NameEdit->setPlaceholderText(QStringLiteral("Your name as readers of the groups see it"));
    AddressEdit = AddRow(form, "E-mail Address", "AddressEdit");
    MarkNeeded(form, AddressEdit,
               "Needed to post replies: your articles go out From your name and this address");
    Edit6 = AddRow(form, "Domain", "Edit6");
    Edit6->setPlaceholderText(QStringLiteral(
        "Without an address: the part after the @ of one made from the reader's name"));
    Edit7 = AddRow(form, "Organization", "Edit7");
    NewPage(PageControl1, "Qwk Settings", form);
    Edit8 = AddRow(form, "Qwk ID", "Edit8");
    MarkNeeded(form, Edit8, "Needed: names the packet files, 1 to 8 letters or digits");
    AllowOnly(Edit8, "[A-Za-z0-9]{0,8}");
    Edit9 = AddRow(form, "Maximum Lines Per Message", "Edit9");
    AllowOnly(Edit9, "[0-9]{0,6}");
    // The folder is chosen rather than typed, though it may be typed too.
    Edit10 = new QLineEdit;
    Edit10->setObjectName("Edit10");
    BrowseButton = new QToolButton;
    BrowseButton->setObjectName("BrowseButton");
    BrowseButton->setText(QStringLiteral("&Browse…"));
    BrowseButton->setAccessibleName(QStringLiteral("Choose the Work Directory"));
    Edit10->setAccessibleName(QStringLiteral("Work Directory"));
    connect(BrowseButton, &QToolButton::clicked, this, &TForm2::ChooseWorkDirectory);
    auto* workRow = new QHBoxLayout;
    workRow->addWidget(Edit10);
    workRow->addWidget(BrowseButton);
    form->addRow(QStringLiteral("Work Directory"), workRow);
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(workRow)))
        label->setBuddy(Edit10);
    MarkNeeded(form, Edit10, "Needed: the packets are written here");
    CharacterSetBox = AddChoice(form, "Character Set", "CharacterSetBox");
    for (const auto charset :
         {mime::PacketCharset::Cp437, mime::PacketCharset::Latin1, mime::PacketCharset::Utf8}) {
        CharacterSetBox->addItem(QString::fromLatin1(CharacterSetName(charset)),
                                 static_cast<int>(charset));
        CharacterSetBox->setItemData(CharacterSetBox->count() - 1,
                                     QString::fromLatin1(CharacterSetAdvice(charset)),
                                     Qt::ToolTipRole);
    }
    CharacterSetNote = new QLabel;
    CharacterSetNote->setObjectName("CharacterSetNote");
    CharacterSetNote->setWordWrap(true);
    form->addRow(QString(), CharacterSetNote);
    connect(CharacterSetBox, &QComboBox::currentIndexChanged, this, [this] {
        const auto charset =
            static_cast<mime::PacketCharset>(CharacterSetBox->currentData().toInt());
        CharacterSetNote->setText(QString::fromLatin1(CharacterSetAdvice(charset)));
        CharacterSetBox->setAccessibleDescription(CharacterSetNote->text());
    });
    LineWidthEdit = AddRow(form, "Line Width", "LineWidthEdit");
    AllowOnly(LineWidthEdit, "[0-9]{0,4}");

    ProblemLabel = new QLabel(this);
    ProblemLabel->setObjectName("ProblemLabel");
    ProblemLabel->setWordWrap(true);
    ProblemLabel->setStyleSheet(QStringLiteral("color: #b00000;"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addWidget(ProblemLabel);
    AddButtons(layout);
    for (QLineEdit* edit : {Edit1, Edit2, AddressEdit, Edit8, Edit9, Edit10, LineWidthEdit}) {
        connect(edit, &QLineEdit::textChanged, this, &TForm2::CheckFields);
        connect(edit, &QLineEdit::textEdited, this, [this] {
            problemShown_ = true;
            CheckFields();
        });
    }
    // Tab goes down each page as it is laid out, then to the buttons.
    QWidget* const order[] = {PageControl1,   Edit1,         Edit2,
                              Edit3,          Edit4,         SecurityBox,
                              CompressionBox, FirstFetchBox, ArticlesPerRunBox,
                              NameEdit,       AddressEdit,   Edit6,
                              Edit7,          Edit8,         Edit9,
                              Edit10,         BrowseButton,  CharacterSetBox,
                              LineWidthEdit,  OkButton,      CancelButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    CheckFields();
}

void TForm2::ChooseWorkDirectory() {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Work Directory"), Edit10->text(), QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        Edit10->setText(chosen);
}

void TForm2::CheckFields() {
    const std::string problem = problemShown_ ? Problem() : std::string();
    ProblemLabel->setText(QString::fromLocal8Bit(problem.empty() ? problem : problem + "."));
    ProblemLabel->setVisible(!problem.empty());
    OkButton->setEnabled(problem.empty());
}

void TForm2::ShowProblemField() {
    problemShown_ = true;
    CheckFields();
    QLineEdit* const checked[] = {Edit1, Edit2, AddressEdit, Edit8, Edit9, Edit10};
    const std::string problem = Problem();
    for (QLineEdit* edit : checked) {
        // The first field whose own text the reason names.
        const bool named = (edit == Edit1 && !NntpServerProblem(Text(edit)).empty()) ||
                           (edit == AddressEdit && !EmailAddressProblem(Text(edit)).empty()) ||
                           (edit == Edit8 && !QwkIdProblem(Text(edit)).empty()) ||
                           (edit == Edit10 && !WorkDirectoryProblem(Text(edit)).empty()) ||
                           ((edit == Edit2 || edit == Edit9) &&
                            problem.find(edit->accessibleName().toStdString()) == 0);
        if (!named)
            continue;
        for (int page = 0; page < PageControl1->count(); ++page)
            if (PageControl1->widget(page)->isAncestorOf(edit))
                PageControl1->setCurrentIndex(page);
        edit->setFocus();
        return;
    }
}

void TForm2::LoadFrom(const Settings& settings) {
    PageControl1->setCurrentIndex(0);
    problemShown_ = false;
    unreadTexts_ = settings.UnreadTexts;
    // A value the file held but could not be read is shown as the file has it.
    auto shown = [&settings](const char* key, const QString& value) {
        const auto unread = settings.UnreadTexts.find(key);
        return unread == settings.UnreadTexts.end() ? value : Text(unread->second);
    };
    Edit1->setText(Text(settings.NntpServer));
    Edit2->setText(shown(SettingsKeyNntpPort, QString::number(settings.NntpPort)));
    Edit3->setText(Text(settings.NntpUserId));
    Edit4->setText(Text(settings.NntpPassword));
    SecurityBox->setCurrentIndex(SecurityBox->findData(static_cast<int>(settings.Security)));
    CompressionBox->setCurrentIndex(
        CompressionBox->findData(static_cast<int>(settings.Compression)));
    FirstFetchBox->setValue(settings.FirstFetch);
    ArticlesPerRunBox->setValue(settings.ArticlesPerRun);
    Edit6->setText(Text(settings.Domain));
    Edit7->setText(Text(settings.Organization));
    Edit8->setText(shown(SettingsKeyQwkId, Text(settings.QwkId)));
    Edit9->setText(shown(SettingsKeyLinesPerMessage, QString::number(settings.LinesPerMessage)));
    Edit10->setText(Text(settings.WorkDirectory));
    CharacterSetBox->setCurrentIndex(
        CharacterSetBox->findData(static_cast<int>(settings.CharacterSet)));
    LineWidthEdit->setText(shown(SettingsKeyLineWidth, QString::number(settings.LineWidth)));
    NameEdit->setText(Text(settings.UserName));
    AddressEdit->setText(shown(SettingsKeyEmailAddress, Text(settings.EmailAddress)));
    CheckFields();
    // The server is the first page's only needed field; the user starts
    // there, typing where the cursor is.
    Edit1->setFocus();
    if (!Edit1->text().trimmed().isEmpty())
        Edit1->selectAll();
}

void TForm2::StoreInto(Settings& settings) const {
    // A box that still shows the unreadable text of its key leaves the key as
    // it is (its line in the file stays); one the user changed sets it.
    auto changed = [&settings](const char* key, const QLineEdit* edit) {
        const auto unread = settings.UnreadTexts.find(key);
        if (unread == settings.UnreadTexts.end())
            return true;
        if (Text(edit) == unread->second)
            return false;
        settings.UnreadTexts.erase(unread);
        return true;
    };
    settings.NntpServer = Text(Edit1);
    if (changed(SettingsKeyNntpPort, Edit2))
        settings.NntpPort = VxStrToInt(Text(Edit2), DefaultNntpPort);
    settings.NntpUserId = Text(Edit3);
    settings.NntpPassword = Text(Edit4);
    // An unreadable security shows as None; choosing one sets it.
    const auto security = static_cast<NntpSecurity>(SecurityBox->currentData().toInt());
    if (security != settings.Security)
        settings.UnreadTexts.erase(SettingsKeyNntpSecurity);
    settings.Security = security;
    // An unreadable compression shows as Auto; choosing another sets it.
    const auto compression = static_cast<NntpCompression>(CompressionBox->currentData().toInt());
    if (compression != settings.Compression)
        settings.UnreadTexts.erase(SettingsKeyCompression);
    settings.Compression = compression;
    // A count the file held unreadably shows as its default; a new one sets it.
    if (FirstFetchBox->value() != settings.FirstFetch)
        settings.UnreadTexts.erase(SettingsKeyFirstFetch);
    settings.FirstFetch = FirstFetchBox->value();
    if (ArticlesPerRunBox->value() != settings.ArticlesPerRun)
        settings.UnreadTexts.erase(SettingsKeyArticlesPerRun);
    settings.ArticlesPerRun = ArticlesPerRunBox->value();
    settings.Domain = Text(Edit6);
    settings.Organization = Text(Edit7);
    if (changed(SettingsKeyQwkId, Edit8))
        settings.QwkId = Text(Edit8);
    if (changed(SettingsKeyLinesPerMessage, Edit9))
        settings.LinesPerMessage = VxStrToInt(Text(Edit9), DefaultLinesPerMessage);
    settings.WorkDirectory = Text(Edit10);
    // An unreadable set shows as the default; choosing another one sets it.
    const auto charset = static_cast<mime::PacketCharset>(CharacterSetBox->currentData().toInt());
    if (charset != settings.CharacterSet)
        settings.UnreadTexts.erase(SettingsKeyCharacterSet);
    settings.CharacterSet = charset;
    if (changed(SettingsKeyLineWidth, LineWidthEdit))
        settings.LineWidth = VxStrToInt(Text(LineWidthEdit), settings.LineWidth);
    settings.UserName = Text(NameEdit);
    if (changed(SettingsKeyEmailAddress, AddressEdit))
        settings.EmailAddress = Text(AddressEdit);
}

std::string TForm2::Problem() const {
    // A number the file held but that could not be read, still untouched,
    // keeps its line in the file as it is and is not checked here; the user
    // was told at start-up.
    auto unchangedUnread = [this](const char* key, const QLineEdit* edit) {
        const auto unread = unreadTexts_.find(key);
        return unread != unreadTexts_.end() && unread->second == Text(edit);
    };
    std::string problem = NntpServerProblem(Text(Edit1));
    if (problem.empty() && !unchangedUnread(SettingsKeyNntpPort, Edit2))
        problem = NntpPortProblem(Text(Edit2));
    if (problem.empty() && !unchangedUnread(SettingsKeyEmailAddress, AddressEdit))
        problem = EmailAddressProblem(Text(AddressEdit));
    if (problem.empty())
        problem = QwkIdProblem(Text(Edit8));
    if (problem.empty() && !unchangedUnread(SettingsKeyLinesPerMessage, Edit9))
        problem = LinesPerMessageProblem(Text(Edit9));
    if (problem.empty())
        problem = WorkDirectoryProblem(Text(Edit10));
    if (problem.empty() && !unchangedUnread(SettingsKeyLineWidth, LineWidthEdit))
        problem = LineWidthProblem(Text(LineWidthEdit));
    return problem;
}

void TForm2::accept() {
    // Ok is disabled while a field is wrong; Enter in a box must not get past that.
    if (!Problem().empty()) {
        ShowProblemField();
        return;
    }
    OkCancelDialog::accept();
}

bool EditSettings(TForm2& dialog, Settings& settings, const std::string& iniPath) {
    dialog.LoadFrom(settings);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.StoreInto(settings);
    WriteSettings(settings, iniPath);
    return true;
}
