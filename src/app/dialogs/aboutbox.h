#pragma once
// "За програмата": the product picture and the version, and the notices of the
// open-source libraries the program is built with.

#include <QDialog>

class QLabel;
class QPushButton;
class QTabWidget;
class QTextBrowser;

namespace app {

class TAboutBox final : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QLabel *lVersion() const { return m_lVersion; }
    QTextBrowser *licences() const { return m_licences; }
    QPushButton *btClose() const { return m_btClose; }

private:
    QLabel *m_lVersion = nullptr;
    QTextBrowser *m_licences = nullptr;
    QPushButton *m_btClose = nullptr;
};

} // namespace app
