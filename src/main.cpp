// The start of TarselX: the shared data module, the choice of the report period, then
// the main window until it is closed. The data module is destroyed last, so every
// window's values reach TarselX.xml.

#include "app/shared/applicationsetup.h"
#include "app/dialogs/chooseperiod.h"
#include "app/shared/datamodule.h"
#include "app/main/mainwindow.h"
#include "app/dialogs/splashform.h"
#include "app/main/statusform.h"
#include "model/error.h"
#include "model/filehelpers.h"
#include "model/folderlocks.h"

#include <QApplication>
#include <QDir>
#include <QPointer>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    app::SetUpApplication(application);
    QPointer<app::TSplashForm> splash = app::ShowSplashForm();
    const QString programFolder = model::ProgramFolder();
    auto dm = std::make_unique<app::TDM>(QDir(programFolder).filePath(QStringLiteral("TarselX.xml")));
    {
        app::MessageBoxPrompter boxes; // over the splash
        dm->tellLoadProblem(boxes);
    }

    QString periodName;
    QString periodFolder;
    // Held while the period is open: a second program is refused it, and the chooser
    // comes back so that another period can be chosen.
    std::unique_ptr<model::PeriodLock> periodLock;
    while (!periodLock) {
        bool chosen = false;
        {
            app::TChoosePeriod chooser(programFolder, &dm->JvAppXMLFileStorage(), nullptr);
            chosen = chooser.exec() == QDialog::Accepted;
            periodName = chooser.PeriodName();
            periodFolder = chooser.PeriodFolder();
        } // the period list goes back to TarselX.ini here, whatever was chosen
        if (!chosen) {
            app::CloseSplashForm(splash);
            return 0;
        }
        try {
            periodLock = std::make_unique<model::PeriodLock>(model::PeriodDataDir(programFolder, periodFolder));
        } catch (const model::Error &e) {
            app::MessageBoxPrompter boxes;
            boxes.showMessage(model::Prompter::Icon::Error, e.message());
        }
    }

    int result = 0;
    {
        app::MainContext context;
        context.programFolder = programFolder;
        context.periodName = periodName;
        context.periodFolder = periodFolder;
        context.dm = dm.get();
        app::TMain main(context);
        main.show();
        app::CloseSplashForm(splash);
        result = QApplication::exec();
    }
    dm.reset();
    periodLock.reset();
    model::RemoveViewCopies();
    return result;
}
