#include "app/dialogs/aboutbox.h"

#include "app/dialogs/productinfo.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWindow>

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

// The box's own title bar: window managers such as openbox draw minimise, maximise and
// close on every frame they draw, whatever the window asks for, so the box draws its
// frame itself. Dragging the title moves the box as the window manager's would.
class CaptionBar final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemMove();
        QLabel::mousePressEvent(event);
    }
};

} // namespace

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("За програмата"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // No title-bar buttons: the dialog closes through its own button (or Esc).
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);

    auto *frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    auto *caption = new CaptionBar(windowTitle(), frame);
    caption->setObjectName(QStringLiteral("lCaption"));
    caption->setAlignment(Qt::AlignCenter);
    caption->setAutoFillBackground(true);
    caption->setBackgroundRole(QPalette::Highlight);
    caption->setForegroundRole(QPalette::HighlightedText);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setContentsMargins(6, 4, 6, 4);
    frameLayout->addWidget(caption);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(9, 9, 9, 9);
    frameLayout->addLayout(body, 1);

    auto *pages = new QTabWidget(this);
    pages->setTabPosition(QTabWidget::South);

    auto *aboutPage = new QWidget(pages);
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
    pages->addTab(aboutPage, QStringLiteral("За програмата"));

    m_licences = new QTextBrowser(pages);
    m_licences->setObjectName(QStringLiteral("RichEdit1"));
    m_licences->setHtml(QString::fromUtf8(kLicences));
    pages->addTab(m_licences, QStringLiteral("Други лицензи"));

    body->addWidget(pages);
    // Under the pages, so that the licences close the box as the first page does.
    m_btClose = new QPushButton(QStringLiteral("Затваряне"), frame);
    m_btClose->setObjectName(QStringLiteral("btClose"));
    m_btClose->setDefault(true);
    connect(m_btClose, &QPushButton::clicked, this, &QDialog::accept);
    body->addWidget(m_btClose, 0, Qt::AlignRight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    setFixedSize(sizeHint().expandedTo(QSize(520, 380)));
}

} // namespace app
