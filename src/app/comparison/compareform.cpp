#include "app/comparison/compareform.h"

#include "model/appstorage.h"
#include "model/error.h"
#include "app/shared/buttonaction.h"
#include "app/shared/customizeactions.h"
#include "app/shared/formplacement.h"
#include "app/comparison/matchfiles.h"
#include "app/shared/prompters.h"
#include "app/main/resultform.h"
#include "app/main/statusform.h"
#include "compare/comparereports.h"
#include "compare/messages.h"
#include "model/filehelpers.h"
#include "model/textfile.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>

namespace app {

namespace {

const QString kStoragePath = QStringLiteral("CompareForm\\");
const QString kDefaultMask = QStringLiteral("*.xls*");

QString key(const char *path)
{
    return kStoragePath + QString::fromLatin1(path);
}

// The status window of a whole run, which goes from step to step (scan, reading,
// comparing, writing) under each step's caption: it shows once for the run, and a stop
// asked for in any step holds until the run tests it.
class RunStatus final : public model::IStatusSink {
public:
    explicit RunStatus(TStatusForm &form) : m_form(form) {}
    void BeginRun(const QString &caption) override
    {
        if (m_begun.exchange(true))
            m_form.BeginStep(caption);
        else
            m_form.BeginRun(caption);
    }
    void RefreshStatus(const model::ScanStatus &status) override { m_form.RefreshStatus(status); }
    void SetStatusFoot(const QString &text) override { m_form.SetStatusFoot(text); }
    bool CancelRequested() const override { return m_form.CancelRequested(); }
    // A step's end: the window stays for the next one.
    void EndRun() override {}
    // The run's end, in the window's thread.
    void endWholeRun() { m_form.EndRun(); }

private:
    TStatusForm &m_form;
    std::atomic<bool> m_begun{false};
};

// What a run asks of the windows, carried over to the window thread. The status window
// stays on top: it goes before the run shows anything else (a window, a question, a
// message), so that nothing the user must answer stands under it, and it comes back
// with the run's next step.
class WindowHost final : public compare::CompareHost {
public:
    WindowHost(QWidget *parent, model::IStatusSink &status, QWidget &statusWindow, model::Prompter &prompter,
               model::DesktopOpener &opener, const CompareWindows &windows)
        : m_parent(parent), m_results(*GetResultForm()), m_status(status), m_statusWindow(statusWindow),
          m_prompter(prompter), m_opener(opener), m_windows(windows)
    {
    }

    // The result window is made here, in the window thread, never by the run.
    model::IFindingsSink &results() override { return m_results; }
    model::IStatusSink &status() override { return m_status; }
    void showIncorrectFiles(const model::FindingsRecorder &lines) override
    {
        withoutStatus([&] {
            TResultForm form(m_parent);
            form.SetCaption(compare::msg::kIncorrectFilesCaption);
            lines.replay(form);
            form.ShowModal();
        });
    }
    bool editPairing(compare::TCompareReports &reports) override
    {
        bool ok = false;
        withoutStatus([&] {
            if (m_windows.matchFiles) {
                ok = m_windows.matchFiles(reports);
                return;
            }
            TFormMatchFiles dialog(reports, m_parent);
            ok = dialog.exec() == QDialog::Accepted;
        });
        return ok;
    }
    void showResults() override
    {
        // The window is shared: whatever else used it since the run began, it shows
        // the comparison under the comparison's title.
        withoutStatus([this] {
            m_results.SetCaption(compare::msg::kResultsCaption);
            m_results.ShowModal();
        });
    }
    bool confirm(const QString &question) override
    {
        bool yes = false;
        withoutStatus([&] { yes = m_prompter.ask(QString(), question) == model::Prompter::Answer::Yes; });
        return yes;
    }
    void tell(const QString &text) override
    {
        withoutStatus([&] { m_prompter.showMessage(model::Prompter::Icon::Information, text); });
    }
    void openResult(const QString &fileName) override
    {
        withoutStatus([&] {
            try {
                model::OpenWithAssociatedProgram(fileName, m_prompter, m_opener);
            } catch (const model::Error &e) {
                m_prompter.showMessage(model::Prompter::Icon::Error, e.message());
            }
        });
    }

private:
    void withoutStatus(const std::function<void()> &work)
    {
        runInGuiThread([&] {
            m_statusWindow.hide();
            work();
        });
    }

    QWidget *m_parent;
    TResultForm &m_results;
    model::IStatusSink &m_status;
    QWidget &m_statusWindow;
    model::Prompter &m_prompter;
    model::DesktopOpener &m_opener;
    const CompareWindows &m_windows;
};

QSpinBox *rowSpin(QWidget *parent, bool readOnly)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(1, 65536);
    spin->setReadOnly(readOnly);
    // Read-only spin edits keep their (inactive) arrows: they show the period's rows.
    spin->setFixedWidth(60 + 20);
    return spin;
}

// The buttons at the bottom right, each the button of an action that can be customised.
struct ButtonAction {
    const char *action;
    const char *button;
    QString caption;
    void (TCompareForm::*execute)();
};

QStringList compareTypeCaptions()
{
    QStringList types;
    for (int t = 0; t < compare::kCompareTypeCount; ++t)
        types.append(QString::fromUtf8(compare::compareTypeInfo(static_cast<compare::TCompareType>(t)).caption));
    return types;
}

} // namespace

// One side's fields; this side only shows what the profile and the period hold.
struct TCompareForm::SideFields {
    QString title;
    bool readOnly;
    QLineEdit *TCompareForm::*dataDir;
    QLineEdit *TCompareForm::*sheet;
    QSpinBox *TCompareForm::*firstRow;
    QSpinBox *TCompareForm::*lastRow;
    QLineEdit *TCompareForm::*retain;
};

// A group of radio buttons laid out in columns, filled down the first column first.
struct TCompareForm::ChoiceGroup {
    QString title;
    QStringList items;
    QList<QRadioButton *> TCompareForm::*buttons;
    int checked;
    int columns;
};

// The expression and match number of one side's file names.
struct TCompareForm::PatternGroup {
    QString title;
    QGroupBox *TCompareForm::*group;
    QLineEdit *TCompareForm::*expression;
    QSpinBox *TCompareForm::*match;
};

TCompareForm::TCompareForm(const model::PeriodSettings &settings, const compare::CompareFolders &folders,
                           model::AppStorage *storage, model::Prompter *prompter, model::DesktopOpener *opener,
                           QWidget *parent)
    : QDialog(parent), m_storage(storage), m_prompter(prompter), m_opener(opener)
{
    setObjectName(QStringLiteral("CompareForm"));
    setWindowTitle(QStringLiteral("Сравнение"));
    resize(839, 521);
    CompareReports = std::make_unique<compare::TCompareReports>(settings, compare::backendFor(settings.DataReader), folders);

    static const ButtonAction kButtons[] = {
        {.action = "acCompare", .button = "btCompare", .caption = QStringLiteral("Сравнение"),
         .execute = &TCompareForm::acCompareExecute},
        {.action = "acExit", .button = "btClose", .caption = QStringLiteral("Затваряне"),
         .execute = &TCompareForm::acExitExecute},
    };
    QList<QPushButton *> buttons;
    for (const ButtonAction &b : kButtons) {
        auto *button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(b.button));
        button->setAutoDefault(false);
        connect(makeButtonAction(this, b.action, button, b.caption), &QAction::triggered, this, b.execute);
        buttons.append(button);
    }
    // Enter in any field starts the comparison.
    buttons.front()->setDefault(true);
    auto *selectDirAction = new QAction(QStringLiteral("Изберете директория с отчети за сравнение"), this);
    selectDirAction->setObjectName(QStringLiteral("acSelectDir"));
    selectDirAction->setProperty("category", QStringLiteral("Бутони"));
    selectDirAction->setToolTip(QStringLiteral("Директория с данни..."));
    addAction(selectDirAction);
    connect(selectDirAction, &QAction::triggered, this, &TCompareForm::selectDir);

    const SideFields sideFields[] = {
        {.title = compare::msg::kThisSide, .readOnly = true, .dataDir = &TCompareForm::edDataDir1,
         .sheet = &TCompareForm::edSheetName1, .firstRow = &TCompareForm::speFirstRow1,
         .lastRow = &TCompareForm::speLastRow1, .retain = &TCompareForm::edThisRetain},
        {.title = compare::msg::kOtherSide, .readOnly = false, .dataDir = &TCompareForm::edDataDir2,
         .sheet = &TCompareForm::edSheetName2, .firstRow = &TCompareForm::speFirstRow2,
         .lastRow = &TCompareForm::speLastRow2, .retain = &TCompareForm::edOtherRetain},
    };
    auto *sides = new QHBoxLayout;
    for (const SideFields &fields : sideFields)
        sides->addWidget(createSide(fields));
    connect(btDataDir2, &QToolButton::clicked, selectDirAction, &QAction::trigger);

    const ChoiceGroup choiceGroups[] = {
        {.title = QStringLiteral("Вид на сравнението"), .items = compareTypeCaptions(),
         .buttons = &TCompareForm::rgCompareType, .checked = static_cast<int>(compare::TCompareType::ctNSNS),
         .columns = 2},
        {.title = QStringLiteral("Разпознаване на файловете по"),
         .items = {QStringLiteral("Име на файл, Данни от отчет"), QStringLiteral("Данни от отчет, Име на файл")},
         .buttons = &TCompareForm::rgMatchFiles, .checked = 0, .columns = 1},
    };
    // The two choices side by side: stacked, they made the dialog taller than a
    // 1024x600 screen.
    auto *choices = new QHBoxLayout;
    for (const ChoiceGroup &choice : choiceGroups)
        choices->addWidget(createChoiceGroup(choice), choice.columns);
    auto *layout = new QVBoxLayout;
    layout->addLayout(sides);
    layout->addLayout(choices);
    layout->addWidget(createPatternBox());
    layout->addStretch();
    layout->addLayout(createMaskRow(buttons));
    setLayout(layout);
    chUseREClick();

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    RestoreFormPlacement(this, m_storage, kStoragePath);
    m_customizeActions =
        std::make_unique<TkwCustomizeActionList>(this, m_storage, kStoragePath, QStringLiteral("kwCustomizeActionList1"));
    m_customizeActions->setAutoSetProps(true);
    m_customizeActions->setAddToMenu(true);
}

QGroupBox *TCompareForm::createPatternBox()
{
    auto *reBox = new QGroupBox(this);
    auto *reLayout = new QVBoxLayout(reBox);
    chUseRE = new QCheckBox(QStringLiteral("Използване на регулярни изрази при разпознаване на файловете"), reBox);
    reLayout->addWidget(chUseRE);
    const PatternGroup patternGroups[] = {
        {.title = compare::msg::kThisPattern, .group = &TCompareForm::grData1, .expression = &TCompareForm::edRE1,
         .match = &TCompareForm::edMatch1},
        {.title = compare::msg::kOtherPattern, .group = &TCompareForm::grData2, .expression = &TCompareForm::edRE2,
         .match = &TCompareForm::edMatch2},
    };
    auto *reGroups = new QHBoxLayout;
    for (const PatternGroup &pattern : patternGroups)
        reGroups->addWidget(createPatternGroup(pattern, reBox));
    reLayout->addLayout(reGroups);
    connect(chUseRE, &QCheckBox::toggled, this, &TCompareForm::chUseREClick);
    return reBox;
}

// The file mask with its reset button, then the dialog's buttons at the right.
QHBoxLayout *TCompareForm::createMaskRow(const QList<QPushButton *> &buttons)
{
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Файлова маска"), this));
    edFileMask = new QLineEdit(kDefaultMask, this);
    bottom->addWidget(edFileMask);
    btFileMask = new QToolButton(this);
    btFileMask->setText(QStringLiteral("R"));
    connect(btFileMask, &QToolButton::clicked, this, [this] { edFileMask->setText(kDefaultMask); });
    bottom->addWidget(btFileMask);
    bottom->addStretch();
    for (QPushButton *button : buttons)
        bottom->addWidget(button);
    return bottom;
}

QGroupBox *TCompareForm::createSide(const SideFields &fields)
{
    auto *box = new QGroupBox(fields.title, this);
    auto *v = new QVBoxLayout(box);
    v->addWidget(new QLabel(QStringLiteral("Директория с данни:"), box));
    QLineEdit *dir = this->*fields.dataDir = new QLineEdit(box);
    dir->setReadOnly(fields.readOnly);
    if (fields.readOnly) {
        v->addWidget(dir);
    } else {
        auto *row = new QHBoxLayout;
        row->addWidget(dir);
        btDataDir2 = new QToolButton(box);
        btDataDir2->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
        btDataDir2->setToolTip(QStringLiteral("Директория с данни..."));
        row->addWidget(btDataDir2);
        v->addLayout(row);
    }
    v->addWidget(new QLabel(QStringLiteral("Лист с оборотна ведомост"), box));
    QLineEdit *sheet = this->*fields.sheet = new QLineEdit(box);
    sheet->setReadOnly(fields.readOnly);
    v->addWidget(sheet);
    auto *rows = new QHBoxLayout;
    rows->addWidget(new QLabel(QStringLiteral("Първи ред"), box));
    rows->addWidget(this->*fields.firstRow = rowSpin(box, fields.readOnly));
    rows->addWidget(new QLabel(QStringLiteral("Последен ред"), box));
    rows->addWidget(this->*fields.lastRow = rowSpin(box, fields.readOnly));
    rows->addStretch();
    v->addLayout(rows);
    v->addWidget(new QLabel(QStringLiteral("Салда на сметки от предходна година (R & E)"), box));
    QLineEdit *retain = this->*fields.retain = new QLineEdit(box);
    retain->setReadOnly(fields.readOnly);
    v->addWidget(retain);
    return box;
}

QGroupBox *TCompareForm::createChoiceGroup(const ChoiceGroup &choice)
{
    auto *box = new QGroupBox(choice.title, this);
    auto *grid = new QGridLayout(box);
    QList<QRadioButton *> &buttons = this->*choice.buttons;
    const int rows = static_cast<int>((choice.items.size() + choice.columns - 1) / choice.columns);
    for (int i = 0; i < choice.items.size(); ++i) {
        auto *b = new QRadioButton(choice.items[i], box);
        buttons.append(b);
        grid->addWidget(b, i % rows, i / rows);
    }
    buttons[choice.checked]->setChecked(true);
    return box;
}

QGroupBox *TCompareForm::createPatternGroup(const PatternGroup &pattern, QWidget *parent)
{
    auto *box = this->*pattern.group = new QGroupBox(pattern.title, parent);
    auto *form = new QFormLayout(box);
    QLineEdit *expression = this->*pattern.expression = new QLineEdit(compare::kDefaultPairingRE, box);
    QSpinBox *match = this->*pattern.match = new QSpinBox(box);
    match->setRange(1, 99);
    match->setValue(1);
    form->addRow(QStringLiteral("Израз:"), expression);
    form->addRow(QStringLiteral("Съвпадение:"), match);
    return box;
}

TCompareForm::~TCompareForm()
{
    SaveFormPlacement(this, m_storage, kStoragePath);
}

QAction *TCompareForm::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

void TCompareForm::chUseREClick()
{
    grData1->setEnabled(chUseRE->isChecked());
    grData2->setEnabled(chUseRE->isChecked());
}

void TCompareForm::LoadProps()
{
    const compare::TSalCheckProps &t = CompareReports->This().CheckProps();
    edDataDir1->setText(t.DataDir());
    edSheetName1->setText(t.TBSheet);
    speFirstRow1->setValue(t.FirstRow);
    speLastRow1->setValue(t.LastRow);
    edThisRetain->setText(t.RetainSheet);

    const compare::TSalCheckProps &o = CompareReports->Other().CheckProps();
    const auto readString = [this](const char *path, const QString &current) {
        return m_storage ? m_storage->readString(key(path), current) : current;
    };
    const auto readInteger = [this](const char *path, int current) {
        return m_storage ? m_storage->readInteger(key(path), current) : current;
    };
    edDataDir2->setText(readString("Other\\DataDir", o.DataDir()));
    edSheetName2->setText(readString("Other\\TBSheet", o.TBSheet));
    speFirstRow2->setValue(readInteger("Other\\FirstRow", o.FirstRow));
    speLastRow2->setValue(readInteger("Other\\LastRow", o.LastRow));
    const int matchFirst = readInteger("Both\\MatchFirst", static_cast<int>(CompareReports->MatchFiles.MatchFirst));
    if (matchFirst >= 0 && matchFirst < rgMatchFiles.size())
        rgMatchFiles[matchFirst]->setChecked(true);
    edOtherRetain->setText(readString("Other\\RetainSheet", o.RetainSheet));
    edFileMask->setText(readString("Both\\FileMask", edFileMask->text()));
    const int type = readInteger("Both\\CompareType", static_cast<int>(CompareReports->CompareType));
    if (type >= 0 && type < rgCompareType.size())
        rgCompareType[type]->setChecked(true);
    chUseRE->setChecked(m_storage ? m_storage->readBool(key("RE\\UseRE"), chUseRE->isChecked()) : chUseRE->isChecked());
    edRE1->setText(readString("RE\\RE1", edRE1->text()));
    edRE2->setText(readString("RE\\RE2", edRE2->text()));
    edMatch1->setValue(readInteger("RE\\Match1", edMatch1->value()));
    edMatch2->setValue(readInteger("RE\\Match2", edMatch2->value()));
    chUseREClick();
}

void TCompareForm::SaveProps()
{
    compare::TCompareReports &r = *CompareReports;
    for (int i = 0; i < rgMatchFiles.size(); ++i)
        if (rgMatchFiles[i]->isChecked())
            r.MatchFiles.MatchFirst = static_cast<compare::TMatchFirst>(i);
    r.UseRE = chUseRE->isChecked();
    r.This().RE = edRE1->text();
    r.This().Match = edMatch1->value();
    r.Other().RE = edRE2->text();
    r.Other().Match = edMatch2->value();
    r.FileMask = edFileMask->text();
    for (int i = 0; i < rgCompareType.size(); ++i)
        if (rgCompareType[i]->isChecked())
            compare::compareTypeFromOrdinal(i, r.CompareType);
    compare::TSalCheckProps &o = r.Other().CheckProps();
    o.setDataDir(QDir::fromNativeSeparators(edDataDir2->text()));
    o.TBSheet = edSheetName2->text();
    o.FirstRow = speFirstRow2->value();
    o.LastRow = speLastRow2->value();
    o.RetainSheet = edOtherRetain->text();
    if (!m_storage)
        return;
    model::AppStorage &s = *m_storage;
    s.writeString(key("Other\\DataDir"), o.DataDir());
    s.writeString(key("Other\\TBSheet"), o.TBSheet);
    s.writeInteger(key("Other\\FirstRow"), o.FirstRow);
    s.writeInteger(key("Other\\LastRow"), o.LastRow);
    s.writeInteger(key("Other\\CheckSal"), static_cast<int>(o.CheckSal()));
    s.writeString(key("Other\\RetainSheet"), o.RetainSheet);
    s.writeBool(key("Both\\CheckRetain"), r.CheckRetain());
    s.writeBool(key("Both\\CheckKSRet"), r.CheckKSRet());
    s.writeInteger(key("Both\\MatchFirst"), static_cast<int>(r.MatchFiles.MatchFirst));
    s.writeInteger(key("Both\\CompareType"), static_cast<int>(r.CompareType));
    s.writeBool(key("RE\\UseRE"), r.UseRE);
    s.writeString(key("RE\\RE1"), edRE1->text());
    s.writeString(key("RE\\RE2"), edRE2->text());
    s.writeInteger(key("RE\\Match1"), edMatch1->value());
    s.writeInteger(key("RE\\Match2"), edMatch2->value());
    s.writeString(key("Both\\FileMask"), edFileMask->text());
}

void TCompareForm::acCompareExecute()
{
    if (m_running)
        return;
    SaveProps();
    const QString error = runComparison();
    if (!error.isEmpty()) {
        // the dialog stays open with the settings saved
        MessageBoxPrompter boxes(this);
        (m_prompter ? *m_prompter : boxes).showMessage(model::Prompter::Icon::Error, error);
        return;
    }
    accept();
}

void TCompareForm::closeEvent(QCloseEvent *event)
{
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TCompareForm::reject()
{
    if (!m_running)
        QDialog::reject();
}

void TCompareForm::acExitExecute()
{
    if (m_running)
        return;
    SaveProps();
    close();
}

void TCompareForm::selectDir()
{
    const QString current = edDataDir2->text();
    const QString start = QFileInfo(current).isDir() ? current : QString();
    const QString chosen =
        m_windows.browse ? m_windows.browse(start)
                         : QFileDialog::getExistingDirectory(this, QStringLiteral("Изберете директория с отчети за сравнение"),
                                                             start);
    if (!chosen.isEmpty())
        edDataDir2->setText(chosen);
}

QString TCompareForm::runComparison()
{
    TStatusForm statusForm(this);
    statusForm.setStopQuestion(TStatusForm::StopQuestion::Processing);
    statusForm.setPrompter(m_prompter);
    RunStatus status(statusForm);
    MessageBoxPrompter boxes(this);
    WindowHost host(this, status, statusForm, m_prompter ? *m_prompter : boxes,
                    m_opener ? *m_opener : model::systemDesktopOpener(), m_windows);
    QString error;
    QThread *thread = QThread::create([&] {
        try {
            CompareReports->DoCheck(host);
        } catch (...) {
            error = model::exceptionText();
        }
    });
    QEventLoop loop;
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    // The dialog's fields and buttons wait for the run; its status window, a window of
    // its own, must not, or its "Прекъсване" would wait too.
    const auto enableFields = [this](bool enabled) {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                child->setEnabled(enabled);
    };
    enableFields(false);
    m_running = true;
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;
    // the queued steps of the status window run before it goes
    QCoreApplication::processEvents();
    status.endWholeRun();
    m_running = false;
    enableFields(true);
    return error;
}

} // namespace app
