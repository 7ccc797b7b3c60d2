#include "app/dialogs/properties.h"

#include "app/shared/buttonaction.h"
#include "app/dialogs/celltablemodel.h"
#include "app/shared/formplacement.h"
#include "app/shared/gridextensions.h"
#include "app/main/statusform.h"
#include "model/settingschange.h"
#include "model/textfile.h"
#include "model/error.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <optional>

namespace app {

using model::CellList;
using model::GroupName;
using model::SheetKind;

namespace {

const QString kStoragePath = QStringLiteral("Properties\\");

struct SheetRow {
    const char *caption;
    const char *nameEdit;
    const char *useBox;
    SheetKind kind;
};
// The rows of "Имена на листове", in the dialog's order.
constexpr SheetRow kSheetRows[] = {
    {.caption = "Trial-Balance", .nameEdit = "edTBName", .useBox = "chTBName", .kind = SheetKind::TrialBalance},
    {.caption = "Provisions", .nameEdit = "edProvName", .useBox = "chProvName", .kind = SheetKind::Provisions},
    {.caption = "Intra-Balances", .nameEdit = "edIBName", .useBox = "chIBName", .kind = SheetKind::IntraBalances},
    {.caption = "Municipal-Balances", .nameEdit = "edMBName", .useBox = "chMBName",
     .kind = SheetKind::MunicipalityBalances},
    {.caption = "R&E data", .nameEdit = "edRetName", .useBox = "chRetName", .kind = SheetKind::RetainEarnings},
    {.caption = "Balance leva", .nameEdit = "edBalLvName", .useBox = "chBalLvName", .kind = SheetKind::BalanceLV},
    {.caption = "Balance sheet", .nameEdit = "edBalName", .useBox = "chBalName", .kind = SheetKind::Balance},
    {.caption = "Income leva", .nameEdit = "edILvName", .useBox = "chIncomeLvName", .kind = SheetKind::IncomeLV},
    {.caption = "Income", .nameEdit = "edIName", .useBox = "chIncomeName", .kind = SheetKind::Income},
    {.caption = "NF-KSF-TB", .nameEdit = "edNFName", .useBox = "chNFName", .kind = SheetKind::NFTB},
    {.caption = "RA-TB", .nameEdit = "edRAName", .useBox = "chRAName", .kind = SheetKind::RATB},
    {.caption = "DES-TB", .nameEdit = "edDESName", .useBox = "chDESName", .kind = SheetKind::DESTB},
    {.caption = "DMP-TB", .nameEdit = "edDMPName", .useBox = "chDMPName", .kind = SheetKind::DMPTB},
};

struct RangeRow {
    const char *caption;
    const char *stem; // the edits are ed<stem>T, ed<stem>B, ed<stem>L, ed<stem>R
    SheetKind kind;
};
// The rows of "Граници", in the dialog's order; they are taken over in the order of
// the sheet kinds.
constexpr RangeRow kRangeRows[] = {
    {.caption = "Trial-Balance", .stem = "TB", .kind = SheetKind::TrialBalance},
    {.caption = "Provisions", .stem = "Prov", .kind = SheetKind::Provisions},
    {.caption = "Intra-Balances", .stem = "IB", .kind = SheetKind::IntraBalances},
    {.caption = "Municipality-Bal", .stem = "MB", .kind = SheetKind::MunicipalityBalances},
    {.caption = "Retain earnings", .stem = "Ret", .kind = SheetKind::RetainEarnings},
    {.caption = "NF-KSF-TB", .stem = "NF", .kind = SheetKind::NFTB},
    {.caption = "RA-TB", .stem = "RA", .kind = SheetKind::RATB},
    {.caption = "DES-TB", .stem = "DES", .kind = SheetKind::DESTB},
    {.caption = "DMP-TB", .stem = "DMP", .kind = SheetKind::DMPTB},
};

struct RangeColumn {
    const char *heading;
    const char *suffix;
    int model::SheetRange::*field;
};
constexpr RangeColumn kRangeColumns[] = {
    {.heading = "Горе", .suffix = "T", .field = &model::SheetRange::TY},
    {.heading = "Долу", .suffix = "B", .field = &model::SheetRange::BY},
    {.heading = "Ляво", .suffix = "L", .field = &model::SheetRange::TX},
    {.heading = "Дясно", .suffix = "R", .field = &model::SheetRange::BX},
};

struct GroupRow {
    const char *caption;
    const char *edit;
    GroupName group;
};
constexpr GroupRow kGroupRows[] = {
    {.caption = "Обобщен файл", .edit = "edGrpOut", .group = GroupName::grpOut},
    {.caption = "Контролен документ", .edit = "edGrpCheck", .group = GroupName::grpCheck},
    {.caption = "Салда на сметки", .edit = "edGrpSalda", .group = GroupName::grpSalda},
    {.caption = "НФ - Кохезионни и структурни фондове", .edit = "edGrpNFKSF", .group = GroupName::grpNFKSF},
    {.caption = "Други приходи от ЕС", .edit = "edGrpDES", .group = GroupName::grpDES},
    {.caption = "Други приходи от МП", .edit = "edGrpDMP", .group = GroupName::grpDMP},
    {.caption = "Разплащателна агенция", .edit = "edGrpRA", .group = GroupName::grpRA},
    {.caption = "Задбалансови сметки - Активи и Пасиви", .edit = "edGrpZadB", .group = GroupName::grpZadB},
    {.caption = "Вътрешни насрещни салда по разчети", .edit = "edGrpIntra", .group = GroupName::grpIntra},
    {.caption = "Годишна справка - разчетни сметки общини", .edit = "edGrpMunicipality",
     .group = GroupName::grpMunicipality},
    {.caption = "Баланс", .edit = "edGrpBal", .group = GroupName::grpBal},
    {.caption = "Отчет за приходите и разходите", .edit = "edGrpIncome", .group = GroupName::grpIncome},
    {.caption = "Крайни салда - предишна година", .edit = "edGrpRetain", .group = GroupName::grpRetain},
    {.caption = "Данни", .edit = "edGrpData", .group = GroupName::grpData},
};

struct TextRow {
    const char *group;
    const char *caption;
    const char *edit;
    QString model::PeriodSettings::*field;
};
constexpr TextRow kTextRows[] = {
    {.group = "Информация", .caption = "Организация", .edit = "edOrg", .field = &model::PeriodSettings::tsOrgName},
    {.group = "Информация", .caption = "Булстат", .edit = "edBulstat", .field = &model::PeriodSettings::tsBulstat},
    {.group = "Контроли", .caption = "Неравнение", .edit = "edNer", .field = &model::PeriodSettings::cvNerawnenie},
    {.group = "Контроли", .caption = "Грешка", .edit = "edErr", .field = &model::PeriodSettings::cvError},
    {.group = "Контроли", .caption = "ОК", .edit = "edOk", .field = &model::PeriodSettings::cvOK},
};

struct FlagRow {
    const char *group;
    const char *caption;
    const char *box;
    bool model::PeriodSettings::*field;
};
constexpr FlagRow kFlagRows[] = {
    {.group = "Други", .caption = "Проверка за липсващи папки с данни", .box = "chAskDataFolderCreation",
     .field = &model::PeriodSettings::AskDataFolderCreation},
    {.group = "Други", .caption = "Проверка за липсващи папки с резултатни файлове",
     .box = "chAskReportFolderForCreation", .field = &model::PeriodSettings::AskReportFolderCreation},
    {.group = "Други", .caption = "ДТ и КТ в НС", .box = "chCorrectNS", .field = &model::PeriodSettings::CorrectNS},
};

struct CellListTab {
    const char *caption;
    const char *checkGrid;
    const char *checkTable;
    CellList checkList;
    const char *sumGrid;  // nullptr: no grid (the table may still carry the list)
    const char *sumTable; // nullptr: the kind has no sum list
    CellList sumList;
};
constexpr CellListTab kCellListTabs[] = {
    {.caption = "Trial-Balance", .checkGrid = "dgTBC", .checkTable = "mtTBCheck", .checkList = CellList::TSCheck,
     .sumGrid = "dgTBS", .sumTable = "mtTBSum", .sumList = CellList::TSSum},
    {.caption = "Provisions", .checkGrid = "dgPC", .checkTable = "mtProvCheck", .checkList = CellList::ProvCheck,
     .sumGrid = "dgPS", .sumTable = "mtProvSum", .sumList = CellList::ProvSum},
    {.caption = "Intra-Balances", .checkGrid = "dgIBC", .checkTable = "mtIBCheck", .checkList = CellList::IBCheck,
     .sumGrid = "dgIBS", .sumTable = "mtIBSum", .sumList = CellList::IBSum},
    {.caption = "Municipality-Balances", .checkGrid = "dgMBV", .checkTable = "mtMBCheck",
     .checkList = CellList::MBCheck, .sumGrid = "dgMBS", .sumTable = "mtMBSum", .sumList = CellList::MBSum},
    {.caption = "Retain", .checkGrid = "dgRC", .checkTable = "mtRetCheck", .checkList = CellList::RetCheck,
     .sumGrid = nullptr, .sumTable = "mtRetSum", .sumList = CellList::RetSum},
    {.caption = "Balance leva", .checkGrid = "dgBC", .checkTable = "mtBalCheck", .checkList = CellList::BalCheck},
    {.caption = "Income leva", .checkGrid = "dgIC", .checkTable = "mtIncomeCheck", .checkList = CellList::IncomeCheck},
    {.caption = "NF-KSF", .checkGrid = "dgNFC", .checkTable = "mtNFCheck", .checkList = CellList::NFCheck,
     .sumGrid = "dgNFS", .sumTable = "mtNFSum", .sumList = CellList::NFSum},
    {.caption = "RA", .checkGrid = "dgRAC", .checkTable = "mtRACheck", .checkList = CellList::RACheck,
     .sumGrid = "dgRAS", .sumTable = "mtRASum", .sumList = CellList::RASum},
    {.caption = "DES", .checkGrid = "dgDESC", .checkTable = "mtDESCheck", .checkList = CellList::DESCheck,
     .sumGrid = "dgDESS", .sumTable = "mtDESSum", .sumList = CellList::DESSum},
    {.caption = "DMP", .checkGrid = "dgDMPC", .checkTable = "mtDMPCheck", .checkList = CellList::DMPCheck,
     .sumGrid = "dgDMPS", .sumTable = "mtDMPSum", .sumList = CellList::DMPSum},
};

const std::vector<CellTableColumn> kCheckColumns = {
    {.field = "Address", .heading = "Адрес", .width = 30},
    {.field = "Description", .heading = "Описание", .width = 150},
};
const std::vector<CellTableColumn> kSumColumns = {{.field = "Address", .heading = "Адрес", .width = 30}};
const std::vector<CellTableColumn> kSkipColumns = {{.field = "Account", .heading = "Сметка", .width = 10}};

const char *const kDataReaderItems[] = {"Microsoft Excel", "Native Excel", "Комбинирано"};

QString rangeEditName(const RangeRow &row, const RangeColumn &column)
{
    return QStringLiteral("ed%1%2").arg(QString::fromLatin1(row.stem), QString::fromLatin1(column.suffix));
}

// A check list from its table: each address once (the later description in the
// earlier place, addresses compared without regard to case); a row without a
// description takes its address out.
QStringList checkListFromRows(const std::vector<QStringList> &rows)
{
    QStringList lines;
    QStringList addresses;
    for (const QStringList &row : rows) {
        const QString address = row.value(0);
        const QString description = row.value(1);
        qsizetype at = -1;
        for (qsizetype i = 0; i < addresses.size() && at < 0; ++i)
            if (addresses[i].compare(address, Qt::CaseInsensitive) == 0)
                at = i;
        if (description.isEmpty()) {
            if (at >= 0) {
                lines.removeAt(at);
                addresses.removeAt(at);
            }
            continue;
        }
        const QString line = address + u'=' + description;
        if (at >= 0) {
            lines[at] = line;
        } else {
            lines << line;
            addresses << address;
        }
    }
    return lines;
}

QStringList firstColumn(const std::vector<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &row : rows)
        lines << row.value(0);
    return lines;
}

} // namespace

TProperties::TProperties(model::PeriodSettings &settings, const QString &dataDir, model::Prompter *prompter,
                         model::DesktopOpener *opener, QWidget *parent, model::AppStorage *storage)
    : QDialog(parent), m_settings(settings), m_dataDir(dataDir), m_prompter(prompter), m_opener(opener),
      m_storage(storage)
{
    if (!m_prompter) {
        m_ownPrompter = std::make_unique<MessageBoxPrompter>(this);
        m_prompter = m_ownPrompter.get();
    }
    setObjectName(QStringLiteral("Properties"));
    setWindowTitle(QStringLiteral("Настройки"));
    auto *layout = new QVBoxLayout(this);
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("pcMain"));
    tabs->setUsesScrollButtons(true);
    layout->addWidget(tabs);
    buildMainTab(tabs);
    buildSheetsTab(tabs);
    buildParametersTab(tabs);
    buildCellListTabs(tabs);
    buildSkipTab(tabs);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    const auto makeAction = [this, buttons](const char *name, const QString &caption, bool isDefault) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name + 2));
        button->setDefault(isDefault);
        button->setAutoDefault(isDefault);
        buttons->addWidget(button);
        return makeButtonAction(this, name, button);
    };
    QAction *ok = makeAction("acOk", QStringLiteral("ОК"), true);
    QAction *cancel = makeAction("acCancel", QStringLiteral("Отказ"), false);
    layout->addLayout(buttons);
    connect(ok, &QAction::triggered, this, [this] {
        const QString problem = acOkExecute();
        if (!problem.isEmpty())
            m_prompter->showMessage(model::Prompter::Icon::Error, problem);
    });
    connect(cancel, &QAction::triggered, this, &QDialog::reject);

    fill();
    resize(760, 550);
    RestoreFormPlacement(this, m_storage, kStoragePath);
}

TProperties::~TProperties()
{
    SaveFormPlacement(this, m_storage, kStoragePath);
}

QLineEdit *TProperties::edit(const QString &name) const
{
    return findChild<QLineEdit *>(name);
}

QCheckBox *TProperties::box(const QString &name) const
{
    return findChild<QCheckBox *>(name);
}

CellTableModel *TProperties::table(const QString &name) const
{
    return findChild<CellTableModel *>(name);
}

QTableView *TProperties::grid(const QString &name) const
{
    return findChild<QTableView *>(name);
}

void TProperties::buildMainTab(QTabWidget *tabs)
{
    auto *page = new QWidget(tabs);
    auto *layout = new QVBoxLayout(page);

    auto *templateGroup = new QGroupBox(QStringLiteral("Бланка"), page);
    auto *templateRow = new QHBoxLayout(templateGroup);
    auto *feTemplate = new QLineEdit(templateGroup);
    feTemplate->setObjectName(QStringLiteral("feTemplate"));
    auto *browse = new QPushButton(QStringLiteral("..."), templateGroup);
    browse->setObjectName(QStringLiteral("btBrowseTemplate"));
    browse->setAutoDefault(false);
    browse->setMaximumWidth(32);
    auto *openFile = new QAction(QStringLiteral("Преглед"), this);
    openFile->setObjectName(QStringLiteral("acOpenFile"));
    addAction(openFile);
    auto *preview = new QPushButton(openFile->text(), templateGroup);
    preview->setObjectName(QStringLiteral("btOpenFile"));
    preview->setAutoDefault(false);
    templateRow->addWidget(feTemplate, 1);
    templateRow->addWidget(browse);
    templateRow->addWidget(preview);
    connect(preview, &QPushButton::clicked, openFile, &QAction::trigger);
    connect(openFile, &QAction::triggered, this, &TProperties::acOpenFileExecute);
    connect(browse, &QPushButton::clicked, this, [this, feTemplate] {
        // The engine reads .xlsx and .xlsm templates as well as .xls ones.
        const QString chosen = QFileDialog::getOpenFileName(
            this, QString(), model::ResolveDataFileName(feTemplate->text(), m_dataDir),
            QStringLiteral("Excel Worksheet (*.xls);;Excel Workbook (*.xlsx *.xlsm);;"
                           "Excel Templates (*.xlt);;All Files (*)"));
        if (!chosen.isEmpty())
            feTemplate->setText(QDir::toNativeSeparators(chosen));
    });
    layout->addWidget(templateGroup);

    auto *readerGroup = new QGroupBox(QStringLiteral("Обработка на данните чрез"), page);
    readerGroup->setObjectName(QStringLiteral("rgDataReader"));
    auto *readerLayout = new QVBoxLayout(readerGroup);
    for (const char *item : kDataReaderItems) {
        auto *rb = new QRadioButton(QString::fromUtf8(item), readerGroup);
        readerLayout->addWidget(rb);
        m_dataReader.push_back(rb);
    }
    layout->addWidget(readerGroup);

    auto *other = new QGroupBox(QStringLiteral("Други"), page);
    auto *otherLayout = new QVBoxLayout(other);
    for (const FlagRow &row : kFlagRows) {
        auto *check = new QCheckBox(QString::fromUtf8(row.caption), other);
        check->setObjectName(QString::fromLatin1(row.box));
        otherLayout->addWidget(check);
    }
    layout->addWidget(other);
    layout->addStretch();
    tabs->addTab(page, QStringLiteral("Основни"));
}

void TProperties::buildSheetsTab(QTabWidget *tabs)
{
    auto *page = new QWidget(tabs);
    auto *layout = new QHBoxLayout(page);

    auto *names = new QGroupBox(QStringLiteral("Имена на листове"), page);
    auto *namesGrid = new QGridLayout(names);
    int r = 0;
    for (const SheetRow &row : kSheetRows) {
        namesGrid->addWidget(new QLabel(QString::fromUtf8(row.caption), names), r, 0);
        auto *name = new QLineEdit(names);
        name->setObjectName(QString::fromLatin1(row.nameEdit));
        namesGrid->addWidget(name, r, 1);
        auto *use = new QCheckBox(names);
        use->setObjectName(QString::fromLatin1(row.useBox));
        use->setToolTip(QStringLiteral("Листът се обработва"));
        namesGrid->addWidget(use, r, 2);
        ++r;
    }
    namesGrid->setRowStretch(r, 1);
    layout->addWidget(names, 3);

    auto *bounds = new QGroupBox(QStringLiteral("Граници"), page);
    auto *boundsGrid = new QGridLayout(bounds);
    int c = 1;
    for (const RangeColumn &column : kRangeColumns)
        boundsGrid->addWidget(new QLabel(QString::fromUtf8(column.heading), bounds), 0, c++, Qt::AlignHCenter);
    r = 1;
    for (const RangeRow &row : kRangeRows) {
        boundsGrid->addWidget(new QLabel(QString::fromUtf8(row.caption), bounds), r, 0);
        c = 1;
        for (const RangeColumn &column : kRangeColumns) {
            auto *field = new QLineEdit(bounds);
            field->setObjectName(rangeEditName(row, column));
            field->setMaximumWidth(64);
            field->setAlignment(Qt::AlignRight);
            boundsGrid->addWidget(field, r, c++);
        }
        ++r;
    }
    boundsGrid->setRowStretch(r, 1);
    layout->addWidget(bounds, 2);
    tabs->addTab(page, QStringLiteral("Листове"));
}

void TProperties::buildParametersTab(QTabWidget *tabs)
{
    auto *scroll = new QScrollArea(tabs);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget(scroll);
    auto *layout = new QVBoxLayout(page);
    auto *paths = new QGroupBox(QStringLiteral("Параметризирани пътища"), page);
    auto *pathsForm = new QFormLayout(paths);
    for (const GroupRow &row : kGroupRows) {
        auto *field = new QLineEdit(paths);
        field->setObjectName(QString::fromLatin1(row.edit));
        pathsForm->addRow(QString::fromUtf8(row.caption), field);
    }
    layout->addWidget(paths);
    auto *lower = new QHBoxLayout();
    QGroupBox *current = nullptr;
    QFormLayout *form = nullptr;
    for (const TextRow &row : kTextRows) {
        if (!current || current->title() != QString::fromUtf8(row.group)) {
            current = new QGroupBox(QString::fromUtf8(row.group), page);
            form = new QFormLayout(current);
            lower->addWidget(current);
        }
        auto *field = new QLineEdit(current);
        field->setObjectName(QString::fromLatin1(row.edit));
        form->addRow(QString::fromUtf8(row.caption), field);
    }
    layout->addLayout(lower);
    layout->addStretch();
    scroll->setWidget(page);
    tabs->addTab(scroll, QStringLiteral("Параметри"));
}

QWidget *TProperties::makeGrid(const QString &gridName, CellTableModel *table, bool pasteRows)
{
    auto *box = new QWidget(this);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new QTableView(box);
    view->setObjectName(gridName);
    view->setModel(table);
    view->setItemDelegate(new CellTableDelegate(view));
    auto *extension = new TkwGridExtension(view);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    // Addresses and accounts are short whatever they may hold; the last column takes
    // the rest of the width.
    const int charWidth = view->fontMetrics().averageCharWidth();
    for (int c = 0; c + 1 < table->columnCount(); ++c)
        view->setColumnWidth(c, std::min(table->columns()[size_t(c)].width, 12) * charWidth + 16);
    view->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(view, 1);
    layout->addWidget(extension->summaryBar());

    auto *buttons = new QHBoxLayout();
    const auto addButton = [&](const QString &caption, auto slot) {
        auto *button = new QPushButton(caption, box);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, slot);
    };
    addButton(QStringLiteral("Добавяне"), [view, table] {
        const int row = view->currentIndex().isValid() ? view->currentIndex().row() + 1 : table->rowCount();
        table->insertRows(row, 1);
        view->setCurrentIndex(table->index(row, 0));
        view->edit(table->index(row, 0));
    });
    addButton(QStringLiteral("Изтриване"), [view, table] {
        QList<int> rows;
        for (const QModelIndex &index : view->selectionModel()->selectedRows())
            rows << index.row();
        if (rows.isEmpty() && view->currentIndex().isValid())
            rows << view->currentIndex().row();
        std::sort(rows.begin(), rows.end(), std::greater<>());
        for (int row : rows)
            table->removeRows(row, 1);
    });
    if (pasteRows) {
        const auto paste = [view, table] {
            const int at = view->currentIndex().isValid() ? view->currentIndex().row() + 1 : table->rowCount();
            table->appendRows(rowsFromClipboardText(QApplication::clipboard()->text(), table->columnCount()), at);
        };
        addButton(QStringLiteral("Поставяне"), paste);
        auto *pasteAction = new QAction(view);
        pasteAction->setShortcut(QKeySequence::Paste);
        pasteAction->setShortcutContext(Qt::WidgetShortcut);
        view->addAction(pasteAction);
        connect(pasteAction, &QAction::triggered, this, paste);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return box;
}

void TProperties::buildCellListTabs(QTabWidget *tabs)
{
    for (const CellListTab &tab : kCellListTabs) {
        auto *page = new QWidget(tabs);
        auto *layout = new QHBoxLayout(page);
        auto *checks = new QGroupBox(QStringLiteral("Контроли"), page);
        auto *checksLayout = new QVBoxLayout(checks);
        auto *checkTable = new CellTableModel(kCheckColumns, this);
        checkTable->setObjectName(QString::fromLatin1(tab.checkTable));
        checksLayout->addWidget(makeGrid(QString::fromLatin1(tab.checkGrid), checkTable, false));
        layout->addWidget(checks, 3);
        if (tab.sumTable) {
            auto *sumTable = new CellTableModel(kSumColumns, this);
            sumTable->setObjectName(QString::fromLatin1(tab.sumTable));
            if (tab.sumGrid) {
                auto *sums = new QGroupBox(QStringLiteral("Суми"), page);
                auto *sumsLayout = new QVBoxLayout(sums);
                sumsLayout->addWidget(makeGrid(QString::fromLatin1(tab.sumGrid), sumTable, true));
                layout->addWidget(sums, 1);
            }
        }
        tabs->addTab(page, QString::fromUtf8(tab.caption));
    }
}

void TProperties::buildSkipTab(QTabWidget *tabs)
{
    auto *page = new QWidget(tabs);
    auto *layout = new QVBoxLayout(page);
    auto *skipTable = new CellTableModel(kSkipColumns, this);
    skipTable->setObjectName(QStringLiteral("mtRetCheckSkip"));
    layout->addWidget(makeGrid(QStringLiteral("dgRetCheckSkip"), skipTable, true));
    tabs->addTab(page, QStringLiteral("Засечка на КС"));
}

void TProperties::fill()
{
    const model::PeriodSettings &s = m_settings;
    edit(QStringLiteral("feTemplate"))->setText(s.TemplateFileName);
    const int reader = static_cast<int>(s.DataReader);
    if (reader >= 0 && reader < int(m_dataReader.size()))
        m_dataReader[size_t(reader)]->setChecked(true);
    for (const FlagRow &row : kFlagRows)
        box(QString::fromLatin1(row.box))->setChecked(s.*row.field);
    for (const SheetRow &row : kSheetRows) {
        edit(QString::fromLatin1(row.nameEdit))->setText(s.sheet(row.kind).name);
        box(QString::fromLatin1(row.useBox))->setChecked(s.sheet(row.kind).use);
    }
    for (const RangeRow &row : kRangeRows)
        for (const RangeColumn &column : kRangeColumns)
            edit(rangeEditName(row, column))->setText(QString::number(s.sheet(row.kind).range.*column.field));
    for (const GroupRow &row : kGroupRows)
        edit(QString::fromLatin1(row.edit))->setText(s.group(row.group));
    for (const TextRow &row : kTextRows)
        edit(QString::fromLatin1(row.edit))->setText(s.*row.field);

    for (const CellListTab &tab : kCellListTabs) {
        std::vector<QStringList> rows;
        for (const QString &line : s.lines(tab.checkList))
            rows.push_back({model::cellListAddress(line), model::cellListDescription(line)});
        table(QString::fromLatin1(tab.checkTable))->setRows(std::move(rows));
        if (tab.sumTable) {
            std::vector<QStringList> sums;
            for (const QString &line : s.lines(tab.sumList))
                sums.push_back({line});
            table(QString::fromLatin1(tab.sumTable))->setRows(std::move(sums));
        }
    }

    std::vector<QStringList> skip;
    const QString skipFile = model::FileInFolder(m_dataDir, model::kRetCheckSkipFileName);
    if (QFileInfo::exists(skipFile)) {
        try {
            for (const QString &line : model::readTextLines(skipFile).lines)
                skip.push_back({line});
        } catch (const model::Error &e) {
            // The file stays as it is: "ОК" does not replace what it could not show.
            m_skipListUnread = true;
            m_prompter->showMessage(model::Prompter::Icon::Error, e.message());
        }
    }
    CellTableModel *skipTable = table(QStringLiteral("mtRetCheckSkip"));
    skipTable->setRows(std::move(skip));
    skipTable->sortByColumn(0);
}

QString TProperties::showTabOf(QWidget *widget)
{
    auto *tabs = findChild<QTabWidget *>(QStringLiteral("pcMain"));
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(widget)) {
            tabs->setCurrentIndex(i);
            widget->setFocus(Qt::OtherFocusReason);
            return tabs->tabText(i);
        }
    }
    return {};
}

QString TProperties::tableCaption(const QTableView *view)
{
    const auto *group = qobject_cast<const QGroupBox *>(view->parentWidget()->parentWidget());
    return group ? group->title() : QString();
}

bool TProperties::confirmRowsWithoutDescription()
{
    // A longer list would not fit on the screen; the count says the rest.
    constexpr int kNamedRows = 10;
    QStringList named;
    int unnamed = 0;
    QTableView *firstView = nullptr;
    int firstRow = -1;
    for (const CellListTab &tab : kCellListTabs) {
        QTableView *view = grid(QString::fromLatin1(tab.checkGrid));
        const auto *rows = qobject_cast<const CellTableModel *>(view->model());
        if (!rows->changed()) // taken back as it was read
            continue;
        for (int r = 0; r < rows->rowCount(); ++r) {
            const QStringList &row = rows->rows()[size_t(r)];
            if (row.value(0).trimmed().isEmpty() || !row.value(1).isEmpty())
                continue;
            if (!firstView) {
                firstView = view;
                firstRow = r;
            }
            if (named.size() == kNamedRows) {
                ++unnamed;
                continue;
            }
            named << model::errorText(model::Fault::SettingsRowWithoutDescription,
                                      {QString::fromUtf8(tab.caption), tableCaption(view), QString::number(r + 1), row.value(0)});
        }
    }
    if (!firstView)
        return true;
    if (unnamed > 0)
        named << model::errorText(model::Fault::SettingsMoreRowsWithoutDescription, {QString::number(unnamed)});
    const QString question = model::errorText(model::Fault::SettingsRowsWithoutDescriptionQuestion, {named.join(u'\n')});
    if (m_prompter->ask(QString(), question) == model::Prompter::Answer::Yes)
        return true;
    showTabOf(firstView);
    firstView->setCurrentIndex(firstView->model()->index(firstRow, 1));
    return false;
}

namespace {

// `character`, typed at `where`, would be written as "?".
QString characterRefused(const QString &where, const QString &character)
{
    return model::errorText(model::Fault::CharacterNotInCodePage, {QStringLiteral("Настройки, ") + where, character});
}

} // namespace

QString TProperties::cellListRowProblem(const model::PeriodSettings &next)
{
    // Only what was typed here is checked: a list the user did not touch is taken back as
    // it was read, and a wrong line in it is told, with its file and line, where it is used.
    for (const CellListTab &tab : kCellListTabs) {
        const struct {
            const char *grid;
            bool (*valid)(const QString &);
            bool descriptionNeeded; // a check line without a description is left out
            CellList list;
        } lists[] = {{tab.checkGrid, model::isCheckListAddress, true, tab.checkList},
                     {tab.sumGrid, model::isSumListAddress, false, tab.sumList}};
        for (const auto &list : lists) {
            QTableView *view = list.grid ? grid(QString::fromLatin1(list.grid)) : nullptr;
            const auto *rows = view ? qobject_cast<const CellTableModel *>(view->model()) : nullptr;
            if (!rows || !rows->changed())
                continue;
            for (int r = 0; r < rows->rowCount(); ++r) {
                const QStringList &row = rows->rows()[size_t(r)];
                const QString address = row.value(0);
                const bool leftOut = address.trimmed().isEmpty() || (list.descriptionNeeded && row.value(1).isEmpty());
                const bool addressRefused = !leftOut && !list.valid(address);
                const QString character =
                    model::characterNotEncodable(row.join(QString()), next.cellList(list.list).encoding);
                if (!addressRefused && character.isEmpty())
                    continue;
                const QString tabCaption = showTabOf(view);
                view->setCurrentIndex(rows->index(r, 0));
                if (addressRefused)
                    return model::errorText(model::Fault::SettingsTableCellAddressInvalid,
                                            {tabCaption, tableCaption(view), QString::number(r + 1), address});
                return characterRefused(
                    QStringLiteral("раздел „%1“, таблица „%2“, ред %3").arg(tabCaption, tableCaption(view)).arg(r + 1),
                    character);
            }
        }
    }
    return {};
}

QString TProperties::fieldCharacterProblem(const model::PeriodSettings &next)
{
    // TarselX.dat is read back, by the Windows copies too, in its code page: a character
    // it lacks would come back as "?".
    std::vector<std::pair<const char *, const char *>> fields; // the edit, its caption
    for (const SheetRow &row : kSheetRows)
        fields.emplace_back(row.nameEdit, row.caption);
    for (const GroupRow &row : kGroupRows)
        fields.emplace_back(row.edit, row.caption);
    for (const TextRow &row : kTextRows)
        fields.emplace_back(row.edit, row.caption);
    for (const auto &[editName, caption] : fields) {
        QLineEdit *field = edit(QString::fromLatin1(editName));
        const QString character = model::characterNotEncodable(field->text(), next.settingsEncoding);
        if (!character.isEmpty())
            return characterRefused(
                QStringLiteral("раздел „%1“, поле „%2“").arg(showTabOf(field), QString::fromUtf8(caption)), character);
    }
    return {};
}

QString TProperties::acOkExecute()
{
    // Everything is checked and gathered into a copy first; only a confirmation that
    // passes every check changes the settings, all at once.
    model::PeriodSettings next = m_settings;
    bool anyUse = false;
    for (const SheetRow &row : kSheetRows)
        anyUse = box(QString::fromLatin1(row.useBox))->isChecked() || anyUse;
    if (!anyUse)
        return model::errorText(model::Fault::SettingsNoActiveSheet);

    for (SheetKind kind : model::kAllSheetKinds) {
        const auto row = std::find_if(std::begin(kRangeRows), std::end(kRangeRows),
                                      [kind](const RangeRow &r) { return r.kind == kind; });
        if (row == std::end(kRangeRows))
            continue;
        for (const RangeColumn &column : kRangeColumns) {
            const QString text = edit(rangeEditName(*row, column))->text();
            bool ok = false;
            const int value = text.trimmed().toInt(&ok, 10);
            if (!ok)
                return model::errorText(model::Fault::SettingsBoundNotInteger, {QLatin1String(row->caption), QString::fromUtf8(column.heading), text});
            next.sheet(kind).range.*column.field = value;
        }
        // The settings reader would refuse the block at the next start, and a run on it
        // would sum nothing: the field at fault is shown.
        const model::SheetRange &range = next.sheet(kind).range;
        if (const std::optional<model::DataBlockFault> fault = model::dataBlockFault(range)) {
            const auto column = [](model::BlockEdge edge) {
                return *std::find_if(std::begin(kRangeColumns), std::end(kRangeColumns), [edge](const RangeColumn &c) {
                    return c.field == model::blockEdgeField(edge);
                });
            };
            showTabOf(edit(rangeEditName(*row, column(fault->edge))));
            const auto heading = [&](model::BlockEdge edge) {
                return QStringLiteral("„%1“").arg(QString::fromUtf8(column(edge).heading));
            };
            return model::errorText(model::Fault::SettingsBoundsRefused,
                                    {QLatin1String(row->caption), model::dataBlockFaultText(*fault, range, heading)});
        }
    }

    for (const TextRow &row : kTextRows)
        next.*row.field = edit(QString::fromLatin1(row.edit))->text();
    if (!model::isCheckListAddress(next.tsOrgName)) {
        QLineEdit *field = edit(QStringLiteral("edOrg"));
        return model::errorText(model::Fault::SettingsFieldCellAddressInvalid,
                                {showTabOf(field), QStringLiteral("Организация"), next.tsOrgName});
    }
    if (const QString problem = fieldCharacterProblem(next); !problem.isEmpty())
        return problem;
    if (const QString problem = cellListRowProblem(next); !problem.isEmpty())
        return problem;
    if (!confirmRowsWithoutDescription())
        return {};
    for (const SheetRow &row : kSheetRows) {
        next.setSheetName(row.kind, edit(QString::fromLatin1(row.nameEdit))->text());
        next.sheet(row.kind).use = box(QString::fromLatin1(row.useBox))->isChecked();
    }
    for (const GroupRow &row : kGroupRows)
        next.setGroup(row.group, edit(QString::fromLatin1(row.edit))->text());
    for (const FlagRow &row : kFlagRows)
        next.*row.field = box(QString::fromLatin1(row.box))->isChecked();
    for (size_t i = 0; i < m_dataReader.size(); ++i)
        if (m_dataReader[i]->isChecked())
            next.DataReader = static_cast<model::TTxDataReader>(i);
    next.TemplateFileName = edit(QStringLiteral("feTemplate"))->text();

    // A list whose table was not touched stays exactly as it was read.
    for (const CellListTab &tab : kCellListTabs) {
        if (const CellTableModel *checks = table(QString::fromLatin1(tab.checkTable)); checks->changed())
            next.lines(tab.checkList) = checkListFromRows(checks->rows());
        if (!tab.sumTable)
            continue;
        if (const CellTableModel *sums = table(QString::fromLatin1(tab.sumTable)); sums->changed())
            next.lines(tab.sumList) = firstColumn(sums->rows());
    }

    // A skip list that cannot be written takes nothing over; settings that cannot be saved
    // are told and kept in memory, for the exit to save.
    std::optional<QStringList> skipAccounts;
    if (!m_skipListUnread)
        skipAccounts = firstColumn(table(QStringLiteral("mtRetCheckSkip"))->rows());
    std::optional<QString> unsaved;
    try {
        unsaved = model::ConfirmSettings(m_settings, next, m_dataDir, skipAccounts);
    } catch (const model::Error &e) {
        return e.message();
    }
    accept();
    if (unsaved)
        m_prompter->showMessage(model::Prompter::Icon::Warning,
                                model::errorText(model::Fault::SettingsKeptUnsaved, {*unsaved}));
    return {};
}

void TProperties::acOpenFileExecute()
{
    const QString name = model::ResolveDataFileName(edit(QStringLiteral("feTemplate"))->text(), m_dataDir);
    try {
        if (m_opener)
            model::OpenWithAssociatedProgram(name, *m_prompter, *m_opener);
        else
            model::OpenWithAssociatedProgram(name, *m_prompter);
    } catch (const model::Error &e) {
        m_prompter->showMessage(model::Prompter::Icon::Error, e.message());
    }
}

} // namespace app
