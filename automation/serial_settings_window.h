#pragma once
// The "Serial Port Settings" window of the automation link: the baud rate, and the line
// settings the link always uses (8 data bits, one stop bit, no parity, no flow control) for
// show. Created at start-up, only shown and hidden; it does not block the main window.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct Settings_Record;

class TForm_Com_Settings : public QDialog {
    Q_OBJECT

  public:
    // The window shows and changes the window thread's live settings.
    TForm_Com_Settings(Settings_Record& settings, QWidget* main_window);

    QLabel* Label3;
    QComboBox* ComboBox_COM_Baud;
    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QLabel* Label4;
    QLineEdit* Edit3;
    QLabel* Label5;
    QLineEdit* Edit4;
    QPushButton* Button1;

    // The automation tab's refresh: the baud list refilled, COM_Baud shown in it, and the list
    // locked while a link is open (an open port keeps its rate).
    void Refresh_Baud_List();

    void ComboBox_COM_BaudChange(const QString& text);
    void Button1Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    Settings_Record& settings_;
};
