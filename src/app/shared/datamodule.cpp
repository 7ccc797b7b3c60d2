#include "app/shared/datamodule.h"

#include "model/error.h"
#include "model/reportfiles.h"
#include "model/textfile.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>

namespace app {

TDM::TDM(const QString &storageFile, QObject *parent) : QObject(parent)
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())
        && QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        QFont font = QApplication::font();
        font.setFamily(QStringLiteral("Tahoma"));
        QApplication::setFont(font);
    }
    m_loadProblem = m_storage.load(storageFile);
    m_skinController.setSkinName(m_storage.readString(QStringLiteral("Global\\Skin"), QStringLiteral("Office2010Blue")));
    m_skinController.setNativeStyle(m_storage.readBool(QStringLiteral("Global\\NativeStyle"), false));
    m_skinController.apply();

    m_menu = new QMenu;
    for (int i = 0; i < static_cast<int>(model::PathPlaceholders.size()); ++i) {
        const QString placeholder = model::PathPlaceholders.at(static_cast<size_t>(i));
        QAction *item = m_menu->addAction(placeholder);
        item->setToolTip(placeholder);
        item->setData(i);
        connect(item, &QAction::triggered, this, [this, placeholder] {
            if (m_popupEdit)
                insertPlaceholder(m_popupEdit, placeholder);
        });
    }
}

void TDM::tellLoadProblem(model::Prompter &prompter) const
{
    if (!m_loadProblem.isEmpty())
        prompter.showMessage(model::Prompter::Icon::Warning,
                             model::errorText(model::Fault::StorageNotKept, {m_loadProblem}));
}

void TDM::storeTheme()
{
    m_storage.writeString(QStringLiteral("Global\\Skin"), m_skinController.SkinName());
    m_storage.writeBool(QStringLiteral("Global\\NativeStyle"), m_skinController.NativeStyle());
}

void TDM::saveStorage(model::Prompter &prompter)
{
    storeTheme();
    try {
        m_storage.saveIfChanged();
    } catch (const model::Error &e) {
        prompter.showMessage(model::Prompter::Icon::Error, e.message());
    }
}

TDM::~TDM()
{
    storeTheme();
    try {
        m_storage.save();
    } catch (const model::Error &) {
        // Nothing is left to tell the user at this point; the old file stays as it was.
    }
    delete m_menu;
}

void TDM::popupPathMacros(QLineEdit *edit, const QPoint &globalPos)
{
    m_popupEdit = edit;
    m_menu->exec(globalPos);
    m_popupEdit = nullptr;
}

void TDM::insertPlaceholder(QLineEdit *edit, const QString &placeholder)
{
    if (!edit)
        return;
    const QString text = edit->text();
    const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    const int length = edit->hasSelectedText() ? static_cast<int>(edit->selectedText().size()) : 0;
    edit->setText(text.left(start) + placeholder + text.mid(start + length));
    edit->setCursorPosition(start + static_cast<int>(placeholder.size()));
}

} // namespace app
