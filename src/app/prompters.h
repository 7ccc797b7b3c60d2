#pragma once
// Prompters of the application: message boxes, and a wrapper that lets a worker thread
// ask through a prompter of the GUI thread (the worker waits for the answer).

#include "model/prompter.h"

#include <functional>

class QWidget;

namespace app {

class GuiThreadPrompter final : public model::Prompter {
public:
    explicit GuiThreadPrompter(model::Prompter &inner) : m_inner(inner) {}
    void showMessage(Icon icon, const QString &text) override;
    Answer ask(const QString &caption, const QString &text, bool offerNoToAll = false) override;

private:
    model::Prompter &m_inner;
};

// Runs `work` in the GUI thread and returns when it is done.
void runInGuiThread(const std::function<void()> &work);

} // namespace app
