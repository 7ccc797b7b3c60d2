#include "app/shared/buttonaction.h"

#include <QAction>
#include <QPushButton>

namespace app {

QAction *makeButtonAction(QWidget *window, const char *name, QPushButton *button, const QString &caption)
{
    auto *a = new QAction(caption.isEmpty() ? button->text() : caption, window);
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("category", QStringLiteral("Бутони"));
    window->addAction(a);
    button->setText(a->text());
    QObject::connect(button, &QPushButton::clicked, a, &QAction::trigger);
    QObject::connect(a, &QAction::changed, button, [a, button] {
        button->setEnabled(a->isEnabled());
        // A tip that only repeats the caption is none.
        button->setToolTip(a->toolTip() == a->text() ? QString() : a->toolTip());
    });
    return a;
}

} // namespace app
