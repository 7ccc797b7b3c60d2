#include "app/shared/screenorder.h"

#include <QAbstractScrollArea>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>

namespace app {

namespace {

void collectWidget(QWidget *widget, QList<QWidget *> &out);

void collectLayout(QLayout *layout, QList<QWidget *> &out)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *widget = item->widget())
            collectWidget(widget, out);
        else if (QLayout *inner = item->layout())
            collectLayout(inner, out);
    }
}

void collectWidget(QWidget *widget, QList<QWidget *> &out)
{
    if (widget->isWindow())
        return;
    // A scroll area of controls is not a stop of its own: what it holds is.
    if (auto *scroll = qobject_cast<QScrollArea *>(widget); scroll && scroll->widget()) {
        collectWidget(scroll->widget(), out);
        return;
    }
    // A control stands for its inner parts (a spin box's editor, a combo box's field).
    if (widget->focusPolicy() & Qt::TabFocus) {
        out << widget;
        return;
    }
    if (widget->layout()) {
        collectLayout(widget->layout(), out);
        return;
    }
    // Without a layout the children stand where they were put; they come in the order
    // they were made.
    for (QObject *child : widget->children())
        if (auto *inner = qobject_cast<QWidget *>(child))
            collectWidget(inner, out);
}

} // namespace

QList<QWidget *> controlsInScreenOrder(QWidget *root)
{
    QList<QWidget *> out;
    if (root->layout())
        collectLayout(root->layout(), out);
    else
        for (QObject *child : root->children())
            if (auto *inner = qobject_cast<QWidget *>(child))
                collectWidget(inner, out);
    return out;
}

void chainTabOrder(const QList<QWidget *> &controls)
{
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

} // namespace app
