#pragma once
// What every window shares: the application storage TarselX.xml, the theme values and
// the menu of path placeholders that the main window's path fields use. Created before
// any window and destroyed after all of them; TarselX.xml is written when a choice kept
// in it changes and at its destruction.

#include "model/appstorage.h"
#include "model/prompter.h"
#include "app/shared/skincontroller.h"

#include <QObject>
#include <QString>

class QLineEdit;
class QMenu;

namespace app {

class TDM final : public QObject {
    Q_OBJECT
public:
    // Reads `storageFile` (TarselX.xml in the program folder).
    explicit TDM(const QString &storageFile, QObject *parent = nullptr);
    ~TDM() override;

    model::AppStorage &JvAppXMLFileStorage() { return m_storage; }
    // Says once, at start, that the storage file could not be read: the file is never
    // written over then, so nothing chosen in this session is kept until it is mended
    // or removed. Nothing is said when it was read.
    void tellLoadProblem(model::Prompter &prompter) const;

    // Writes TarselX.xml when a choice kept there changed (the theme, a shortcut, a
    // window's place); a file that cannot be written is told, the choices stay in memory.
    void saveStorage(model::Prompter &prompter);

    QString SkinName() const { return m_skinController.SkinName(); }
    bool NativeStyle() const { return m_skinController.NativeStyle(); }
    SkinController &skinController() { return m_skinController; }

    // The placeholder menu: six items, "<Отчет>" ... "<Плот>"; each replaces the
    // selected text of the edit the menu was opened on, or is inserted at the caret.
    QMenu *pmPathMacros() const { return m_menu; }
    void popupPathMacros(QLineEdit *edit, const QPoint &globalPos);
    static void insertPlaceholder(QLineEdit *edit, const QString &placeholder);

private:
    void storeTheme();

    model::AppStorage m_storage;
    QString m_loadProblem;
    SkinController m_skinController;
    QMenu *m_menu = nullptr;
    QLineEdit *m_popupEdit = nullptr;
};

} // namespace app
