#pragma once
// Tab goes through a window in the order its controls stand on the screen. Qt's own
// order is the order the controls were made, and a window that builds part of itself
// after its form (rows made in code, tabs added later) would send Tab past them first.

#include <QList>

class QWidget;

namespace app {

// The controls under `root` that Tab stops at, top to bottom and left to right as their
// layouts place them; a child widget's own controls come where the child stands.
QList<QWidget *> controlsInScreenOrder(QWidget *root);
// Chains `controls` one after another in the focus order.
void chainTabOrder(const QList<QWidget *> &controls);

} // namespace app
