#pragma once
// A status text that is never cut: its text() is the long form, shown whole where it fits and
// always as the tooltip; where it does not fit, the short form is shown instead. The label asks
// its layout only for the room of the short form.
#include <QLabel>

class Status_Label : public QLabel {
    Q_OBJECT

  public:
    explicit Status_Label(QWidget* parent = nullptr);

    void Set_Texts(const QString& long_text, const QString& short_text);
    // What the label shows at its present width.
    QString Shown_Text() const;
    QString Short_Text() const { return short_; }

    // The short form's room: the window is laid out for it, and the label shows the long form
    // wherever the layout gives it more.
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override { return minimumSizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString short_;
};
