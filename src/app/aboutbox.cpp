#include "app/aboutbox.h"

#include "app/productinfo.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace app {

namespace {

constexpr QSize kLogoSize(480, 240);

// Every library the program links or loads, with its licence and where its source is.
const char *const kLicences = R"(<h3>Библиотеки с отворен код</h3>
<p>TarselX използва следните библиотеки с отворен код. Изходният им код е публикуван на посочените места.</p>
<ul>
<li><b>Qt 6</b> (Core, Gui, Widgets, PrintSupport, Core5Compat) &mdash; GNU LGPL v3. https://download.qt.io/official_releases/qt/ и пакетите qt6-base на Debian.</li>
<li><b>pugixml</b> &mdash; MIT License. https://github.com/zeux/pugixml</li>
<li><b>libzip</b> &mdash; BSD 3-Clause License. https://libzip.org</li>
<li><b>libdeflate</b> &mdash; MIT License. https://github.com/ebiggers/libdeflate</li>
<li><b>zlib</b> &mdash; zlib License. https://zlib.net</li>
<li><b>libarchive</b> &mdash; BSD 2-Clause License. https://libarchive.org</li>
<li><b>libcurl</b> &mdash; curl License (MIT/X). https://curl.se</li>
</ul>
<p>Пълните текстове на лицензите се намират в /usr/share/doc/&lt;пакет&gt;/copyright на системата.</p>)";

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("За програмата"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // No title-bar buttons: the dialog closes through its own button (or Esc).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    m_pages = new QTabWidget(this);
    m_pages->setTabPosition(QTabWidget::South);

    auto *aboutPage = new QWidget(m_pages);
    auto *aboutLayout = new QVBoxLayout(aboutPage);
    m_lVersion = new QLabel(versionCaption(programFileVersion()), aboutPage);
    m_lVersion->setObjectName(QStringLiteral("lVersion"));
    m_lVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
    aboutLayout->addWidget(m_lVersion);
    auto *imLogo = new QLabel(aboutPage);
    imLogo->setObjectName(QStringLiteral("imLogo"));
    imLogo->setAlignment(Qt::AlignCenter);
    imLogo->setPixmap(productPicture(kLogoSize));
    aboutLayout->addWidget(imLogo, 1);
    m_btClose = new QPushButton(QStringLiteral("Затваряне"), aboutPage);
    m_btClose->setObjectName(QStringLiteral("btClose"));
    m_btClose->setDefault(true);
    connect(m_btClose, &QPushButton::clicked, this, &QDialog::accept);
    aboutLayout->addWidget(m_btClose, 0, Qt::AlignRight);
    m_pages->addTab(aboutPage, QStringLiteral("За програмата"));

    m_licences = new QTextBrowser(m_pages);
    m_licences->setObjectName(QStringLiteral("RichEdit1"));
    m_licences->setHtml(QString::fromUtf8(kLicences));
    m_pages->addTab(m_licences, QStringLiteral("Други лицензи"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    setFixedSize(sizeHint().expandedTo(QSize(520, 380)));
}

} // namespace app
