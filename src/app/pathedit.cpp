#include "app/pathedit.h"

#include <QAction>
#include <QFocusEvent>
#include <QStyle>

namespace app {

namespace {

bool movesWithinWindow(Qt::FocusReason reason)
{
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace

PathEdit::PathEdit(Browse browse, QWidget *parent) : QLineEdit(parent), m_browse(browse)
{
    QAction *browseAction = addAction(
        style()->standardIcon(browse == Browse::Folder ? QStyle::SP_DirOpenIcon : QStyle::SP_DialogSaveButton),
        QLineEdit::TrailingPosition);
    browseAction->setToolTip(QStringLiteral("Избор..."));
    connect(browseAction, &QAction::triggered, this, &PathEdit::browseRequested);
}

void PathEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (movesWithinWindow(event->reason()))
        emit entered();
}

void PathEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (movesWithinWindow(event->reason()))
        emit left();
}

} // namespace app
