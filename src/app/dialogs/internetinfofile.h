#pragma once
// The dialog "Информационни данни за отчет": the list of period settings archives on
// the download site, and the download of the chosen one to tmp_data.7z in the program
// folder, which the new-period dialog then extracts.

#include "app/dialogs/download.h"
#include "model/prompter.h"

#include <QDialog>

#include <memory>
#include <vector>

class QAction;
class QLabel;
class QProgressBar;
class QTreeWidget;

namespace model {
class AppStorage;
}

namespace app {

class TkwCustomizeActionList;

struct TemplateLink {
    QString name;
    QString url; // absolute: a relative "url" of the list is resolved against the list's address
    bool operator==(const TemplateLink &) const = default;
};

struct TemplatesList {
    std::vector<TemplateLink> links;
    int withoutLink = 0; // entries left out: no link, or one that is not https
};

// The entries of a list document (root "templates", elements "template" with "name"
// and "url"), in document order; only http and https links are listed. Throws
// model::Error when the text is not well-formed XML, its root is another element or it
// holds no "template" element.
TemplatesList ParseTemplatesList(const QString &text, const QString &listUrl);
// Downloads the list at `url` (at most kTemplatesListLimits) and parses it; `progress`
// may stop the download.
TemplatesList LoadTemplatesFromUrl(const QString &url, const DownloadProgressProc &progress = nullptr);
// The address of the list on the download site.
QString TemplatesListUrl();
inline const QString kDownloadedArchiveName = QStringLiteral("tmp_data.7z");

class TInternetInfoFile final : public QDialog {
    Q_OBJECT
public:
    // `storage` keeps the dialog's placement and action shortcuts (none in tests).
    TInternetInfoFile(const QString &programFolder, model::Prompter *prompter, QWidget *parent = nullptr,
                      model::AppStorage *storage = nullptr);
    ~TInternetInfoFile() override;

    const std::vector<TemplateLink> &links() const { return m_links; }
    QString n() const { return m_name; } // name of the chosen entry
    QString u() const { return m_url; } // the file it was downloaded to
    QTreeWidget *vst() const { return m_vst; }
    QProgressBar *ProgressBar() const { return m_progressBar; }
    QAction *action(const QString &name) const;

    // "Обновяване": the list again from the download site, with its progress shown and
    // "Отказ" stopping it; an error is shown and leaves the list empty.
    void acRefreshExecute();
    // "Избор": downloads the focused entry; the dialog closes with OK when it came
    // down whole, and stays open with the error shown otherwise.
    void acChooseExecute();
    bool isDownloading() const { return m_downloading; }

protected:
    // "Отказ", Esc or the window's close button: during a download they stop it first.
    void reject() override;

private:
    void endProgress();
    void InternetDownloadProgress(quint32 position, quint32 total, qint32 &status);
    void updateActions();
    void showError(const QString &text);

    QString m_programFolder;
    model::Prompter *m_prompter;
    std::unique_ptr<model::Prompter> m_ownPrompter;
    model::AppStorage *m_storage;
    std::unique_ptr<TkwCustomizeActionList> m_customizeActions;
    std::vector<TemplateLink> m_links;
    QString m_name;
    QString m_url;
    QTreeWidget *m_vst = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_statusText = nullptr;
    QLabel *m_hint = nullptr;
    QAction *m_acRefresh = nullptr;
    QAction *m_acChoose = nullptr;
    QAction *m_acCancel = nullptr;
    bool m_downloading = false;
    bool m_stopRequested = false;
};

} // namespace app
