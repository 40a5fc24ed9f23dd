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

    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString short_;
};
