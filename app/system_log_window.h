#pragma once
// The "System Log" window: the current month's log file, oldest line first, and "Clear".
#include <QMainWindow>
#include <string>

class QPlainTextEdit;

class TForm_Log : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm_Log(QWidget* main_window);

    QPlainTextEdit* Memo_Log;
    QAction* Log_Menu_Clear;

    // Log_Line's part: the window keeps showing exactly the file. A line written to the file
    // the window shows is appended; anything else (a new month, a failed write) reloads.
    void Line_Logged(const std::string& path, const std::string& line, bool written);
    // "Clear": after confirmation the current file is emptied, earlier months stay.
    void Log_Menu_ClearClick();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Load(const std::string& path);
    std::string shown_path_;
};

extern TForm_Log* Form_Log;
