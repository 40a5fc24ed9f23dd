#pragma once
// The "System Log" window: the current month's log file, oldest line first, errors in red, and
// "Clear". A filter row over the log shows only the errors, or only the lines holding a text;
// the window keeps every line and only the view is filtered.
#include <QMainWindow>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

class TForm_Log : public QMainWindow {
    Q_OBJECT

  public:
    explicit TForm_Log(QWidget* main_window);

    QPlainTextEdit* Memo_Log;
    QAction* Log_Menu_Clear;
    QCheckBox* CheckBox_Errors_Only;
    QLineEdit* Edit_Filter;

    // Log_Line's part: the window keeps showing exactly the file. A line written to the file
    // the window shows is appended; anything else (a new month, a failed write) reloads.
    void Line_Logged(const std::string& path, const std::string& line, bool written,
                     bool red = false);
    // Every red line of this run, shown or not: the file holds no colours, so the window
    // remembers which of its lines were errors (the newest Red_Lines_Kept of them).
    void Note_Red_Line(const std::string& line);
    static constexpr size_t Red_Lines_Kept = 10000;
    // "Clear": after confirmation the current file is emptied, earlier months stay.
    void Log_Menu_ClearClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Line {
        QString Text;
        bool Red;
    };
    void Load(const std::string& path);
    // The memo anew from lines_, through the filter.
    void Show_Lines();
    bool Passes(const Line& line) const;
    void Append_To_Memo(const Line& line);

    std::string shown_path_;
    std::vector<Line> lines_;
    int shown_lines_ = 0;
    std::unordered_set<std::string> red_lines_;
    std::deque<std::string> red_order_;
};

extern TForm_Log* Form_Log;
