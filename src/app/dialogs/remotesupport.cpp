#include "app/dialogs/remotesupport.h"

#include "app/dialogs/download.h"
#include "app/dialogs/downloaddialog.h"
#include "model/error.h"
#include "model/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>

namespace app {

RemoteSupportTool remoteSupportTool(const QString &cpuArchitecture)
{
    RemoteSupportTool tool;
    tool.folder = model::GetUserDataFolder(QStringLiteral("Farlink"), true, QStringLiteral("Kivor"));
    tool.fileName = tool.folder + QStringLiteral("Farlink");
    const bool wide = cpuArchitecture == u"x86_64" || cpuArchitecture == u"ia64";
    tool.url = DownloadSite() + (wide ? QStringLiteral("/downloads/Farlink/Farlink_x64")
                                      : QStringLiteral("/downloads/Farlink/Farlink_x86"));
    return tool;
}

model::DesktopOpener::Result DetachedStarter::open(const QString &fileName)
{
    return QProcess::startDetached(fileName, {}, QFileInfo(fileName).absolutePath()) ? Result::Opened
                                                                                      : Result::Failed;
}

void RunRemoteSupport(model::Prompter &prompter, model::DesktopOpener &starter)
{
    const RemoteSupportTool tool = remoteSupportTool(QSysInfo::currentCpuArchitecture());
    if (!QFileInfo::exists(tool.fileName)) {
        if (prompter.ask(QString(), model::errorText(model::Fault::RemoteSupportQuestion))
            != model::Prompter::Answer::Yes)
            return;
        try {
            // The library writes under a temporary name and renames only a complete
            // transfer, so a stopped or failed one leaves no tool to start.
            DownloadFileWithDialog(tool.url, tool.fileName, QStringLiteral("Downloading remote support software..."));
        } catch (const model::Error &e) {
            if (e.fault() == model::Fault::DownloadStopped)
                prompter.showMessage(model::Prompter::Icon::Information,
                                     model::errorText(model::Fault::RemoteSupportNotStarted));
            else
                prompter.showMessage(model::Prompter::Icon::Error, e.message());
            return;
        }
        // A download carries no permission to run; the tool is a program.
        QFile::setPermissions(tool.fileName, QFile::permissions(tool.fileName) | QFileDevice::ExeOwner
                                                 | QFileDevice::ExeUser);
    }
    if (!QFileInfo::exists(tool.fileName)) {
        prompter.showMessage(model::Prompter::Icon::Information,
                             model::errorText(model::Fault::RemoteSupportNotStarted));
        return;
    }
    model::OpenWithAssociatedProgram(tool.fileName, prompter, starter);
}

} // namespace app
