/*
 * Draws the long text where its width fits the contents rectangle and the short form otherwise,
 * while the size hints ask the layout only for the short form's room plus the label's margins.
 */
#include "app/status_label.h"

#include <QPainter>
#include <QStyle>

Status_Label::Status_Label(QWidget* parent) : QLabel(parent) {}

void Status_Label::Set_Texts(const QString& long_text, const QString& short_text) {
    const bool changed = short_ != short_text;
    short_ = short_text;
    setText(long_text);
    setToolTip(long_text);
    if (changed) updateGeometry();
    update();
}

QString Status_Label::Shown_Text() const {
    if (short_.isEmpty() || fontMetrics().horizontalAdvance(text()) <= contentsRect().width())
        return text();
    return short_;
}

QSize Status_Label::minimumSizeHint() const {
    const QSize whole = QLabel::minimumSizeHint();
    if (short_.isEmpty()) return whole;
    // The frame and margins are the whole hint less the long text's width; e.g. a hint of 120 with
    // a long text 100 wide leaves 20, so a short form 40 wide asks for 60.
    const int margins = whole.width() - fontMetrics().horizontalAdvance(text());
    return {std::max(0, margins) + fontMetrics().horizontalAdvance(short_), whole.height()};
}

void Status_Label::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          Shown_Text(), foregroundRole());
}
