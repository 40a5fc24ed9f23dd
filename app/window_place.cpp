/*
 * Fits a window onto the free area of its screen, which is the parent's screen, else its own, else
 * the primary one. Place_Window shrinks the window's size and minimum size to that area less the
 * frame, centres the framed rectangle on the screen or over the parent, then clamps it inside the
 * area. Bring_To_Front shows, raises and activates the window.
 */
#include "app/window_place.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

QScreen* Screen_Of(const QWidget* window) {
    if (const QWidget* parent = window->parentWidget(); parent != nullptr && parent->screen())
        return parent->screen();
    if (window->screen() != nullptr) return window->screen();
    return QGuiApplication::primaryScreen();
}

// The first position from which length fits between low and high, or low when nothing fits.
int Inside(int position, int length, int low, int high) {
    // E.g. position 900, length 300, range 0 to 1000: min(900, 700) = 700, max(0, 700) = 700; a
    // length of 1200 gives 0.
    return std::max(low, std::min(position, high - length));
}

} // namespace

void Place_Window(QWidget* window, Window_Centre centre) {
    const QScreen* screen = Screen_Of(window);
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // Title bar and borders, as far as the window system has told them yet.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    // At least 1 by 1, should the frame be larger than the area.
    const QSize room = (area.size() - frame).expandedTo(QSize(1, 1));
    window->setMinimumSize(window->minimumSize().boundedTo(room));
    window->resize(window->size().boundedTo(room));

    QRect target(QPoint(), window->size() + frame);
    const QWidget* parent = window->parentWidget();
    if (centre == Window_Centre::Over_Parent && parent != nullptr)
        target.moveCenter(parent->frameGeometry().center());
    else
        target.moveCenter(area.center());
    window->move(Inside(target.left(), target.width(), area.left(), area.left() + area.width()),
                 Inside(target.top(), target.height(), area.top(), area.top() + area.height()));
}

void Bring_To_Front(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}
