#pragma once
// The "Data Log" window: raw receiver data and automation answers while it is open, kept in
// memory only (the newest Memo_Lines lines) unless saved to a text file.
#include <QMainWindow>
#include <QString>

class QPlainTextEdit;

class TForm_Log_Test : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm_Log_Test(QWidget* main_window);

    static constexpr int Memo_Lines = 10000;
    QPlainTextEdit* Memo_Log_Test;
    QAction* Meniu_Log_Save;
    QAction* Clear1;

    void Meniu_Log_SaveClick();
    void Clear1Click();
    // The save after the file dialog: asks before replacing an existing file, then writes
    // the memo's lines. Returns whether the file was written.
    bool Save_Memo_To(const QString& path);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};

extern TForm_Log_Test* Form_Log_Test;
