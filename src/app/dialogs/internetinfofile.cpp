#include "app/dialogs/internetinfofile.h"

#include "app/shared/buttonaction.h"
#include "app/shared/customizeactions.h"
#include "app/dialogs/download.h"
#include "app/shared/formplacement.h"
#include "app/main/statusform.h"
#include "app/shared/waitcursor.h"
#include "model/textfile.h"
#include "model/xmltext.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include <algorithm>
#include <climits>
#include <string_view>

namespace app {

namespace {

const QString kStoragePath = QStringLiteral("InternetInfoFile\\");

// The entry's link made absolute against the list's address; "" unless it is an https
// link (an entry without one, a plain http, file, UNC or script link, is never offered:
// the archive must come checked).
QString downloadLink(const QString &url, const QUrl &listUrl)
{
    if (url.trimmed().isEmpty() || url.startsWith(u'\\'))
        return {};
    const QUrl link = listUrl.resolved(QUrl(url));
    const QString scheme = link.scheme().toLower();
    return link.isValid() && scheme == u"https" && !link.host().isEmpty() ? link.toString() : QString();
}

} // namespace

TemplatesList ParseTemplatesList(const QString &text, const QString &listUrl)
{
    const QByteArray utf8 = text.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(utf8.constData(), size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    // the root is judged before the rest: a web page is told as one even when it is not
    // well-formed XML
    const pugi::xml_node root = doc.document_element();
    if (root && (std::string_view(root.name()) != "templates" || root.attribute("xmlns")))
        throw model::Error(model::Fault::TemplatesListNotTemplates, {QString::fromUtf8(root.name())});
    if (parsed.status == pugi::status_no_document_element)
        throw model::Error(model::Fault::TemplatesListEmpty);
    if (!parsed)
        throw model::Error(model::Fault::TemplatesListInvalidXml, {model::xmlParseProblem(parsed)},
                           model::xmlLineAndColumn(utf8, parsed.offset));
    TemplatesList list;
    const QUrl base(listUrl);
    for (const pugi::xml_node &entry : root.children("template")) {
        const QString link = downloadLink(QString::fromUtf8(entry.attribute("url").value()), base);
        if (link.isEmpty())
            ++list.withoutLink;
        else
            list.links.push_back({QString::fromUtf8(entry.attribute("name").value()), link});
    }
    if (list.links.empty() && list.withoutLink == 0)
        throw model::Error(model::Fault::TemplatesListEmpty);
    return list;
}

TemplatesList LoadTemplatesFromUrl(const QString &url, const DownloadProgressProc &progress)
{
    return ParseTemplatesList(DownloadToString(url, progress, true, kTemplatesListLimits), url);
}

QString TemplatesListUrl()
{
    return DownloadSite() + QStringLiteral("/downloads/TarselXU/tarselx.xml");
}

TInternetInfoFile::TInternetInfoFile(const QString &programFolder, model::Prompter *prompter, QWidget *parent,
                                     model::AppStorage *storage)
    : QDialog(parent), m_programFolder(programFolder), m_prompter(prompter), m_storage(storage)
{
    if (!m_prompter) {
        m_ownPrompter = std::make_unique<MessageBoxPrompter>(this);
        m_prompter = m_ownPrompter.get();
    }
    setObjectName(QStringLiteral("InternetInfoFile"));
    setWindowTitle(QStringLiteral("Информационни данни за отчет"));
    auto *layout = new QVBoxLayout(this);
    m_vst = new QTreeWidget(this);
    m_vst->setObjectName(QStringLiteral("vst"));
    m_vst->setColumnCount(1);
    m_vst->setHeaderLabels({QStringLiteral("Наименование")});
    m_vst->setColumnWidth(0, 409);
    m_vst->setRootIsDecorated(false);
    m_vst->setUniformRowHeights(true);
    layout->addWidget(m_vst);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    const auto makeAction = [this, buttons](const char *name, const QString &caption) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QStringLiteral("bt") + QString::fromLatin1(name + 2));
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return std::pair{makeButtonAction(this, name, button), button};
    };
    auto [refresh, refreshButton] = makeAction("acRefresh", QStringLiteral("Обновяване"));
    auto [choose, chooseButton] = makeAction("acChoose", QStringLiteral("Избор"));
    auto [cancel, cancelButton] = makeAction("acCancel", QStringLiteral("Отказ"));
    chooseButton->setDefault(true);
    m_acRefresh = refresh;
    m_acChoose = choose;
    m_acCancel = cancel;
    layout->addLayout(buttons);

    auto *status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    m_statusText = new QLabel(QStringLiteral("Изтегляне"), status);
    m_progressBar = new QProgressBar(status);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    status->addWidget(m_statusText);
    status->addWidget(m_progressBar, 1);
    m_hint = new QLabel(status);
    m_hint->setObjectName(QStringLiteral("lHint"));
    status->addWidget(m_hint);
    layout->addWidget(status);

    connect(m_acRefresh, &QAction::triggered, this, &TInternetInfoFile::acRefreshExecute);
    connect(m_acChoose, &QAction::triggered, this, &TInternetInfoFile::acChooseExecute);
    connect(m_acCancel, &QAction::triggered, this, &TInternetInfoFile::reject);
    connect(m_vst, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (m_acChoose->isEnabled())
            acChooseExecute();
    });
    connect(m_vst, &QTreeWidget::currentItemChanged, this, &TInternetInfoFile::updateActions);
    resize(460, 320);
    RestoreFormPlacement(this, m_storage, kStoragePath);
    m_customizeActions = std::make_unique<TkwCustomizeActionList>(this, m_storage, kStoragePath);
    m_customizeActions->setAutoSetProps(true);
    m_customizeActions->setAddToMenu(true);
    updateActions();
}

TInternetInfoFile::~TInternetInfoFile()
{
    SaveFormPlacement(this, m_storage, kStoragePath);
}

QAction *TInternetInfoFile::action(const QString &name) const
{
    return findChild<QAction *>(name);
}

void TInternetInfoFile::showError(const QString &text)
{
    m_prompter->showMessage(model::Prompter::Icon::Error, text);
}

void TInternetInfoFile::updateActions()
{
    m_acRefresh->setEnabled(!m_downloading);
    m_acChoose->setEnabled(!m_downloading && m_vst->currentItem() != nullptr);
    // The list comes only when asked for: an empty one says how to get it.
    m_hint->setText(!m_downloading && m_vst->topLevelItemCount() == 0
                        ? model::errorText(model::Fault::TemplatesListNotLoaded)
                        : QString());
}

void TInternetInfoFile::acRefreshExecute()
{
    if (m_downloading)
        return;
    QString problem;
    {
        const WaitCursorScope wait;
        m_vst->clear();
        m_links.clear();
        m_downloading = true;
        m_stopRequested = false;
        updateActions();
        try {
            TemplatesList list =
                LoadTemplatesFromUrl(TemplatesListUrl(), [this](quint32 position, quint32 total, qint32 &status) {
                    InternetDownloadProgress(position, total, status);
                });
            m_links = std::move(list.links);
            if (list.withoutLink > 0)
                problem = model::errorText(model::Fault::TemplatesListEntriesWithoutLink,
                                           {QString::number(list.withoutLink)});
        } catch (const model::Error &e) {
            problem = e.message();
        }
        m_downloading = false;
        endProgress();
        m_vst->setUpdatesEnabled(false);
        for (const TemplateLink &link : m_links)
            new QTreeWidgetItem(m_vst, {link.name});
        m_vst->setUpdatesEnabled(true);
    }
    updateActions();
    // "Отказ" stops the list's download and closes the dialog, as during an archive's.
    if (m_stopRequested) {
        QDialog::reject();
        return;
    }
    if (!problem.isEmpty())
        showError(problem);
}

void TInternetInfoFile::acChooseExecute()
{
    if (m_downloading)
        return;
    const int row = m_vst->currentItem() ? m_vst->indexOfTopLevelItem(m_vst->currentItem()) : -1;
    if (row < 0 || row >= int(m_links.size())) {
        setResult(0);
        return;
    }
    const TemplateLink link = m_links[size_t(row)];
    const QString target = QDir(m_programFolder).filePath(kDownloadedArchiveName);
    QString problem;
    {
        const WaitCursorScope wait;
        m_downloading = true;
        m_stopRequested = false;
        updateActions();
        // The archive comes down beside its final name and takes that name only when
        // it came down whole, so a broken download is never extracted.
        model::WholeFile file(target);
        if (const std::optional<model::Error> failure = file.openWhole()) {
            problem = failure->message();
        } else {
            try {
                DownloadToStream(
                    link.url, file,
                    [this](quint32 position, quint32 total, qint32 &status) {
                        InternetDownloadProgress(position, total, status);
                    },
                    true, kPeriodArchiveLimits);
                if (const std::optional<model::Error> failure = file.commitWhole())
                    problem = failure->message();
            } catch (...) {
                problem = model::exceptionText();
            }
        }
        m_downloading = false;
        endProgress();
        updateActions();
    }
    if (m_stopRequested) {
        QDialog::reject();
        return;
    }
    if (!problem.isEmpty()) {
        showError(problem);
        return;
    }
    m_name = link.name;
    m_url = target;
    accept();
}

void TInternetInfoFile::InternetDownloadProgress(quint32 position, quint32 total, qint32 &status)
{
    if (m_stopRequested)
        status = -1;
    const auto shown = [](quint32 v) { return int(std::min<quint32>(v, INT_MAX)); };
    m_progressBar->setMaximum(shown(total));
    m_progressBar->setValue(shown(position));
    // The window stays alive during the transfer: it repaints and "Отказ" stops it.
    QApplication::processEvents();
}

void TInternetInfoFile::endProgress()
{
    // A transfer that never learnt its size (a server that did not answer) left the bar
    // busy: it goes back to empty once the transfer is over; one that did keeps showing
    // how far it came.
    if (m_progressBar->maximum() == 0) {
        m_progressBar->setRange(0, 100);
        m_progressBar->setValue(0);
    }
}

void TInternetInfoFile::reject()
{
    if (m_downloading) {
        m_stopRequested = true;
        return;
    }
    QDialog::reject();
}

} // namespace app
