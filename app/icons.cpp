/*
 * Draws the program's pictures with QPainter at run time, so no image files are loaded; each call
 * paints a new pixmap or icon.
 */
#include "app/icons.h"

#include <QPainter>

QIcon Receiver_Icon() {
    QIcon icon;
    // One pixmap per common size lets QIcon pick a drawn one for the title bar and the tray
    // instead of scaling.
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 128));
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
        // Three arcs: a receiver listening.
        painter.setPen(QPen(Qt::white, size / 12.0 + 0.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        for (int ring = 1; ring <= 3; ++ring) {
            // Radii grow by 11% of the size per ring: at 48 px they are about 5.3, 10.6 and 15.8,
            // all centred at (14.4, 33.6).
            const double r = size * 0.11 * ring;
            // Angles are in sixteenths of a degree: 0 to 90 * 16 draws the upper right quarter.
            painter.drawArc(QRectF(size * 0.3 - r, size * 0.7 - r, 2 * r, 2 * r), 0, 90 * 16);
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap Save_Picture(bool enabled) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor body = enabled ? QColor(0, 0, 160) : QColor(150, 150, 150);
    const QColor label = enabled ? QColor(255, 255, 255) : QColor(225, 225, 225);
    // A diskette: body, label, shutter.
    painter.fillRect(2, 2, 20, 20, body);
    painter.fillRect(5, 3, 14, 8, label);
    painter.fillRect(7, 15, 10, 6, enabled ? QColor(192, 192, 192) : QColor(205, 205, 205));
    // A slot in the shutter, in the body's colour.
    painter.fillRect(13, 16, 2, 4, body);
    return pixmap;
}
