#include "app/shared/themedicon.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace app {

namespace {

class ThemedIconEngine final : public QIconEngine {
public:
    explicit ThemedIconEngine(QStyle::StandardPixmap picture) : m_picture(picture) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QIcon standard = QApplication::style()->standardIcon(m_picture);
        const QPixmap drawn = standard.pixmap(size, QIcon::Normal, state);
        if (drawn.isNull())
            return drawn;
        const QColor ink = QApplication::palette().color(
            mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        // The style draws dark lines, on nothing or on a light ground: how dark a pixel is
        // becomes how much ink it takes, so the lines come in the text colour and a light
        // ground goes.
        QImage picture = drawn.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int coverage = qAlpha(line[x]) * (255 - qGray(line[x])) / 255;
                line[x] = qRgba(ink.red(), ink.green(), ink.blue(), coverage * ink.alpha() / 255);
            }
        }
        QPixmap tinted = QPixmap::fromImage(picture);
        tinted.setDevicePixelRatio(drawn.devicePixelRatio());
        return tinted;
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return QApplication::style()->standardIcon(m_picture).actualSize(size, mode, state);
    }

    QIconEngine *clone() const override { return new ThemedIconEngine(m_picture); }

private:
    QStyle::StandardPixmap m_picture;
};

} // namespace

QIcon themedStandardIcon(QStyle::StandardPixmap picture)
{
    return QIcon(new ThemedIconEngine(picture));
}

} // namespace app
