#include "app_testutil.h"

#include "compare/comparereports.h"

#include "app/dialogs/newperiod.h"
#include "app/main/statusform.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

namespace apptest {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "test_app";
    static char *argv[] = {name, nullptr};
    if (QApplication::instance())
        return;
    // The windows are tried on the screen of a common laptop, 1366x768, that the toolbar and
    // the dialogs are laid out for, not on the offscreen platform's 800x600 (a window
    // manager's session keeps its own screen).
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" TARSELX_SOURCE_DIR "/tests/app/offscreen_screen.json");
    new QApplication(argc, argv);
}

ModalCloser::ModalCloser()
{
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        titles << modal->windowTitle();
        if (seen)
            seen(modal);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    m_timer.start();
}

QStringList statusWindowsShown()
{
    QStringList shown;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && (qobject_cast<app::TStatusForm *>(w) || qobject_cast<app::TLargeStatusForm *>(w)))
            shown << w->windowTitle();
    return shown;
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void fillNewPeriod(app::TNewPeriod &dialog, const QString &name, const QString &folder, const char *choice)
{
    dialog.findChild<QLineEdit *>(QStringLiteral("edName"))->setText(name);
    dialog.findChild<QLineEdit *>(QStringLiteral("edDir"))->setText(folder);
    // Radio buttons of one group: clearing one takes clearing them all.
    for (QRadioButton *rb : dialog.findChildren<QRadioButton *>())
        rb->setAutoExclusive(false), rb->setChecked(false), rb->setAutoExclusive(true);
    if (choice)
        dialog.findChild<QRadioButton *>(QLatin1String(choice))->setChecked(true);
}

testpeers::BookPlan templateBook(const QString &path, const QString &format, const QString &sheetName)
{
    testpeers::BookPlan book{path, format, {}};
    testpeers::SheetPlan &tb = book.sheet(sheetName);
    for (int row = 14; row <= 19; ++row) {
        tb.set(row, 1, QString::number(1011 + row - 14));
        tb.set(row, 2, QStringLiteral("Сметка %1").arg(1011 + row - 14));
    }
    tb.unlock(14, 15, 19, 34);
    tb.set(20, 15, QStringLiteral("=SUM(O14:O19)"));
    tb.set(20, 16, QStringLiteral("=SUM(P14:P19)"));
    return book;
}

void pairTwoOfOne(compare::TCompareReports &reports)
{
    reports.This().CheckProps().setDataDir("/r1");
    reports.Other().CheckProps().setDataDir("/r2");
    reports.This().AddFile("/r1/a.xls", "А");
    reports.This().AddFile("/r1/b.xls", "Б");
    reports.Other().AddFile("/r2/a.xls", "А");
    reports.GetThis();
}

} // namespace apptest
