#include "app/applicationsetup.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

namespace app {

namespace {

// Owners first, so that the dialog comes back above them.
void restoreWithOwners(QDialog *dialog)
{
    if (!dialog->isVisible())
        return;
    QWidgetList chain;
    for (QWidget *window = dialog; window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr)
        chain.prepend(window);
    for (QWidget *window : chain)
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    dialog->raise();
    dialog->activateWindow();
}

// No dialog of the program is meant to be minimised, and none asks for the button; yet
// some window managers (openbox) put it on every frame and minimise a dialog together
// with the windows it belongs to, which hides the whole program. A dialog that gets
// minimised comes back at once, with its owners.
class DialogRestorer final : public QObject {
public:
    explicit DialogRestorer(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("DialogRestorer")); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange) {
            auto *dialog = qobject_cast<QDialog *>(watched);
            if (dialog && dialog->isWindow() && dialog->isMinimized())
                QTimer::singleShot(0, dialog, [dialog] { restoreWithOwners(dialog); });
        }
        return false;
    }
};

// The type names Qt's file dialogs give folders and drives; the installed Bulgarian
// catalogue has none of them, so the dialogs said "Folder" between Bulgarian columns.
class FileTypeNames final : public QTranslator {
public:
    explicit FileTypeNames(QObject *parent) : QTranslator(parent) { setObjectName(QStringLiteral("FileTypeNames")); }

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
                      int /*n*/) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const std::pair<const char *, const char *> names[] = {
            {"Folder", "Папка"}, {"Drive", "Устройство"}, {"Shortcut", "Пряк път"}, {"Unknown", "Неизвестен"},
        };
        for (const auto &[english, bulgarian] : names)
            if (qstrcmp(sourceText, english) == 0)
                return QString::fromUtf8(bulgarian);
        return QString();
    }
};

// Qt's file dialogs write the modification dates in the language of the desktop (the
// system locale, which the program cannot set once it runs), so a Bulgarian dialog said
// "13 Dec". The dates column is written in the application's locale instead.
class ApplicationLocaleDates final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        constexpr int dateColumn = 3;
        if (role == Qt::DisplayRole && index.column() == dateColumn)
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel()))
                return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

// Gives every file dialog Qt draws itself (not a desktop's own dialog) the dates above.
class FileDialogDates final : public QObject {
public:
    explicit FileDialogDates(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("FileDialogDates")); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = qobject_cast<QFileDialog *>(watched);
            if (dialog && !dialog->proxyModel() && dialog->findChild<QFileSystemModel *>())
                dialog->setProxyModel(new ApplicationLocaleDates(dialog));
        }
        return false;
    }
};

} // namespace

bool SetUpApplication(QApplication &application)
{
    if (!application.findChild<QObject *>(QStringLiteral("DialogRestorer"), Qt::FindDirectChildrenOnly))
        application.installEventFilter(new DialogRestorer(&application));
    if (!application.findChild<QObject *>(QStringLiteral("FileDialogDates"), Qt::FindDirectChildrenOnly))
        application.installEventFilter(new FileDialogDates(&application));
    QApplication::setApplicationName(QStringLiteral("TarselX"));
    QApplication::setApplicationDisplayName(QStringLiteral("TarselX"));
    // The users read Bulgarian whatever the desktop's language is set to.
    const QLocale bulgarian(QLocale::Bulgarian, QLocale::Bulgaria);
    // Qt's dialogs name file types and write dates in the application's locale.
    QLocale::setDefault(bulgarian);
    auto *translator = new QTranslator(&application);
    // "qt_bg" pulls in the catalogues of every installed module (qtbase_bg and the rest).
    if (!translator->load(bulgarian, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QApplication::installTranslator(translator);
    if (!application.findChild<QObject *>(QStringLiteral("FileTypeNames"), Qt::FindDirectChildrenOnly))
        QApplication::installTranslator(new FileTypeNames(&application));
    return true;
}

} // namespace app
