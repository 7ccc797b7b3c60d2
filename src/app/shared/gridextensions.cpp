#include "app/shared/gridextensions.h"

#include "model/appstorage.h"
#include "model/numberformat.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QTableView>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

const QString kSortUp = QStringLiteral("smUpEh");
const QString kSortDown = QStringLiteral("smDownEh");
const QString kSortNone = QStringLiteral("smNoneEh");

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The text as a value of the kind the cell holds; nullopt when it cannot be one.
std::optional<QVariant> convertLike(const QVariant &current, const QString &text)
{
    if (isNumber(current)) {
        bool ok = false;
        double value = QLocale().toDouble(text.trimmed(), &ok);
        if (!ok)
            value = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok)
            return std::nullopt;
        if (current.typeId() == QMetaType::Double || current.typeId() == QMetaType::Float)
            return QVariant(value);
        if (value != std::floor(value))
            return std::nullopt;
        return QVariant(static_cast<qlonglong>(value));
    }
    if (current.typeId() == QMetaType::Bool) {
        const QString t = text.trimmed().toLower();
        if (t == u"1" || t == u"true")
            return QVariant(true);
        if (t == u"0" || t == u"false")
            return QVariant(false);
        return std::nullopt;
    }
    return QVariant(text);
}

// The common switches stored with a grid, each under its own name.
struct CommonSwitch {
    const char *name;
    bool TGridPersistence::*persistence;
    TkwDBGridOption option;
};
constexpr CommonSwitch kPersistentSwitches[] = {
    {.name = "PersistentGroups", .persistence = &TGridPersistence::PersistentGroups},
    {.name = "PersistentSearch", .persistence = &TGridPersistence::PersistentSearch},
    {.name = "PersistentSort", .persistence = &TGridPersistence::PersistentSort},
    {.name = "PersistentFilter", .persistence = &TGridPersistence::PersistentFilter},
};
constexpr CommonSwitch kOptionSwitches[] = {
    {.name = "PostOnNextCol", .option = TkwDBGridOption::dgkPostOnNextCol},
    {.name = "SetSelectionValue", .option = TkwDBGridOption::dgkSetSelectionValue},
    {.name = "EditModeOnF2", .option = TkwDBGridOption::dgkEditModeOnF2},
};

} // namespace

QString TGridPersistence::resolvedSavePath(const QString &gridName) const
{
    QString path = SavePath;
    if (!gridName.isEmpty() && path.contains(u'%'))
        path.replace(QStringLiteral("%Name%"), gridName);
    path = path.trimmed();
    if (!path.isEmpty() && !path.endsWith(u'\\'))
        path += u'\\';
    return path;
}

QString TGridPersistence::basePath(const QString &gridName, int options) const
{
    if (!Storage)
        return {};
    QString base = storagePath;
    if (!base.isEmpty() && !base.endsWith(u'\\'))
        base += u'\\';
    return base + ((options & gloCommonSettings) ? QStringLiteral("DefaultDBGridEh\\") : resolvedSavePath(gridName));
}

TkwGridExtension::TkwGridExtension(QTableView *grid) : QObject(grid), m_grid(grid)
{
    setObjectName(QStringLiteral("kwSettings"));
    askValue = [this]() -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(m_grid, QStringLiteral("Set value to selection"),
                                                   QStringLiteral("Value"), QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };
    grid->installEventFilter(this);
}

QString TkwGridExtension::fieldName(int logical) const
{
    const QAbstractItemModel *model = m_grid->model();
    const QVariant field = model->headerData(logical, Qt::Horizontal, Qt::UserRole);
    return field.isValid() ? field.toString() : model->headerData(logical, Qt::Horizontal).toString();
}

QStringList TkwGridExtension::columnKeys() const
{
    QStringList keys;
    const QHeaderView *header = m_grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString field = fieldName(logical);
        QString key = field.isEmpty() ? QStringLiteral("Column.%1").arg(logical) : field;
        if (keys.contains(key))
            key += QStringLiteral(".%1").arg(logical);
        if (keys.contains(key))
            key += QStringLiteral(".%1").arg(visual);
        for (int counter = 0; keys.contains(key); ++counter)
            key += QStringLiteral("_%1").arg(counter);
        keys << key;
    }
    return keys;
}

void TkwGridExtension::SaveProperties(int options)
{
    model::AppStorage *s = Persistence.Storage;
    const QString base = Persistence.basePath(m_grid->objectName(), options);
    if (!s || Persistence.resolvedSavePath(m_grid->objectName()).isEmpty())
        return;
    if ((options & gloCommon) && !(options & gloCommonSettings))
        s->writeBool(base + QStringLiteral("UseDefault"), Persistence.UseDefault);
    // No defaults provider exists, so the common settings are written whenever asked.
    if (options & (gloCommon | gloCommonSettings)) {
        s->writeBool(base + QStringLiteral("MultiSelect"),
                     m_grid->selectionMode() == QAbstractItemView::ExtendedSelection);
        s->writeBool(base + QStringLiteral("AutoFitColWidths"), m_grid->horizontalHeader()->stretchLastSection());
        for (const CommonSwitch &c : kPersistentSwitches)
            s->writeBool(base + QLatin1String(c.name), Persistence.*c.persistence);
        for (const CommonSwitch &c : kOptionSwitches)
            s->writeBool(base + QLatin1String(c.name), kwSettings.has(c.option));
    }
    if ((options & gloCommonSettings) || !(options & gloColumns))
        return;
    const QHeaderView *header = m_grid->horizontalHeader();
    const QStringList keys = columnKeys();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString path = base + QStringLiteral("Columns\\") + keys.at(visual) + u'\\';
        s->writeBool(path + QStringLiteral("Visible"), !header->isSectionHidden(logical));
        s->writeInteger(path + QStringLiteral("Width"), header->sectionSize(logical));
        s->writeInteger(path + QStringLiteral("Index"), visual);
        if (Persistence.PersistentSort) {
            const bool sorted = header->isSortIndicatorShown() && header->sortIndicatorSection() == logical;
            s->writeInteger(path + QStringLiteral("SortIndex"), sorted ? 1 : 0);
            s->writeString(path + QStringLiteral("SortMarker"),
                           !sorted ? kSortNone
                                   : (header->sortIndicatorOrder() == Qt::AscendingOrder ? kSortUp : kSortDown));
        }
        if (Persistence.StoreColumnTitle)
            s->writeString(path + QStringLiteral("Title"),
                           m_grid->model()->headerData(logical, Qt::Horizontal).toString());
    }
}

void TkwGridExtension::LoadProperties(int options)
{
    model::AppStorage *s = Persistence.Storage;
    const QString base = Persistence.basePath(m_grid->objectName(), options);
    if (!s || base.isEmpty())
        return;
    if (options & gloCommon)
        Persistence.UseDefault = s->readBool(base + QStringLiteral("UseDefault"), Persistence.UseDefault);
    // With UseDefault the defaults provider would apply the common settings; there is
    // none, so they are then left as the window set them.
    if ((options & gloCommonSettings) || ((options & gloCommon) && !Persistence.UseDefault)) {
        const bool multi = s->readBool(base + QStringLiteral("MultiSelect"),
                                       m_grid->selectionMode() == QAbstractItemView::ExtendedSelection);
        m_grid->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
        m_grid->horizontalHeader()->setStretchLastSection(
            s->readBool(base + QStringLiteral("AutoFitColWidths"), m_grid->horizontalHeader()->stretchLastSection()));
        for (const CommonSwitch &c : kPersistentSwitches)
            Persistence.*c.persistence = s->readBool(base + QLatin1String(c.name), Persistence.*c.persistence);
        for (const CommonSwitch &c : kOptionSwitches) {
            const int bit = static_cast<int>(c.option);
            const bool on = s->readBool(base + QLatin1String(c.name), kwSettings.has(c.option));
            kwSettings.Options = on ? (kwSettings.Options | bit) : (kwSettings.Options & ~bit);
        }
    }
    if ((options & gloCommonSettings) || !(options & gloColumns))
        return;
    QHeaderView *header = m_grid->horizontalHeader();
    const QStringList keys = columnKeys();
    struct Stored {
        int index;
        int logical;
    };
    std::vector<Stored> order;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        const QString path = base + QStringLiteral("Columns\\") + keys.at(visual) + u'\\';
        order.push_back({s->readInteger(path + QStringLiteral("Index"), visual), logical});
        header->setSectionHidden(logical, !s->readBool(path + QStringLiteral("Visible"), !header->isSectionHidden(logical)));
        const int width = s->readInteger(path + QStringLiteral("Width"), header->sectionSize(logical));
        if (width > 0)
            header->resizeSection(logical, width);
        if (Persistence.StoreColumnTitle && s->hasValue(path + QStringLiteral("Title")))
            m_grid->model()->setHeaderData(logical, Qt::Horizontal, s->readString(path + QStringLiteral("Title"), {}));
        if (Persistence.PersistentSort) {
            const QString marker = s->readString(path + QStringLiteral("SortMarker"), kSortNone);
            if (marker == kSortUp || marker == kSortDown)
                m_grid->sortByColumn(logical, marker == kSortUp ? Qt::AscendingOrder : Qt::DescendingOrder);
        }
    }
    std::stable_sort(order.begin(), order.end(), [](const Stored &a, const Stored &b) { return a.index < b.index; });
    const int count = header->count();
    for (const Stored &o : order)
        header->moveSection(header->visualIndex(o.logical), o.index >= count || o.index < 0 ? count - 1 : o.index);
}

void TkwGridExtension::LoadFromIni()
{
    if (Persistence.AutoLoad)
        LoadProperties((Persistence.AutoLoadCommon ? gloCommon : 0) | (Persistence.AutoLoadColumns ? gloColumns : 0));
}

void TkwGridExtension::SaveToIni()
{
    if (Persistence.AutoLoad)
        SaveProperties((Persistence.AutoLoadCommon ? gloCommon : 0) | (Persistence.AutoLoadColumns ? gloColumns : 0));
}

bool TkwGridExtension::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F2 && !(key->modifiers() & Qt::ControlModifier)) {
            keyF2();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TkwGridExtension::keyF2()
{
    QAbstractItemModel *model = m_grid->model();
    if (!model)
        return;
    if (kwSettings.has(TkwDBGridOption::dgkSetSelectionValue) && m_grid->selectionModel()
        && m_grid->selectionModel()->hasSelection()) {
        if (const std::optional<QString> value = askValue()) {
            SetValueToGridSelection(*value);
            return;
        }
    }
    const bool editable = m_grid->editTriggers() != QAbstractItemView::NoEditTriggers;
    // An empty grid gets a row to edit, as a data set at its end would.
    if (kwSettings.has(TkwDBGridOption::dgkEditModeOnF2) && editable && model->rowCount() == 0
        && model->insertRows(0, 1))
        m_grid->setCurrentIndex(model->index(0, std::max(0, m_grid->horizontalHeader()->logicalIndex(0))));
    if (m_grid->currentIndex().isValid())
        m_grid->edit(m_grid->currentIndex());
}

void TkwGridExtension::SetValueToGridSelection(const QString &value)
{
    QAbstractItemModel *model = m_grid->model();
    if (!model)
        return;
    const QModelIndex current = m_grid->currentIndex();
    QModelIndexList cells = m_grid->selectionModel() ? m_grid->selectionModel()->selectedIndexes() : QModelIndexList();
    if (cells.isEmpty() && current.isValid())
        cells << current;
    std::sort(cells.begin(), cells.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    for (const QModelIndex &cell : cells) {
        if (m_grid->isColumnHidden(cell.column()) || !(model->flags(cell) & Qt::ItemIsEditable))
            continue;
        if (const std::optional<QVariant> converted = convertLike(model->data(cell, Qt::EditRole), value))
            model->setData(cell, *converted, Qt::EditRole);
    }
    if (current.isValid() && m_grid->selectionModel())
        m_grid->selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
}

QString TkwGridExtension::selectionSummary() const
{
    double sum = 0;
    double lowest = 0;
    double highest = 0;
    int count = 0;
    if (m_grid->selectionModel())
        for (const QModelIndex &cell : m_grid->selectionModel()->selectedIndexes()) {
            const QVariant v = cell.data(Qt::EditRole);
            if (!isNumber(v))
                continue;
            const double d = v.toDouble();
            lowest = count == 0 ? d : std::min(lowest, d);
            highest = count == 0 ? d : std::max(highest, d);
            sum += d;
            ++count;
        }
    // A selection of names or addresses has nothing to sum: a line of zeros says nothing.
    if (count == 0)
        return {};
    return QStringLiteral("Sum: %1  Count: %2  Average: %3  Min: %4  Max: %5")
        .arg(model::FormatNumber(sum, {}), QString::number(count),
             model::FormatNumber(sum / count, kwSettings.RecordsInfoAvgFormat), model::FormatNumber(lowest, {}),
             model::FormatNumber(highest, {}));
}

QLabel *TkwGridExtension::summaryBar()
{
    if (m_summaryBar)
        return m_summaryBar;
    m_summaryBar = new QLabel(m_grid->parentWidget());
    m_summaryBar->setObjectName(m_grid->objectName() + QStringLiteral("Summary"));
    m_summaryBar->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The line keeps its height while it is empty, so the grid does not jump.
    m_summaryBar->setMinimumHeight(m_summaryBar->fontMetrics().height());
    const auto refresh = [this] {
        const QItemSelectionModel *selection = m_grid->selectionModel();
        m_summaryBar->setText(selection && selection->hasSelection() ? selectionSummary() : QString());
    };
    if (m_grid->selectionModel())
        connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, m_summaryBar, refresh);
    if (m_grid->model())
        connect(m_grid->model(), &QAbstractItemModel::dataChanged, m_summaryBar, refresh);
    refresh();
    return m_summaryBar;
}

} // namespace app
