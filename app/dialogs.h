#pragma once
// Message boxes, questions and the system beep. Running headless, message texts go to stderr
// and every question is answered "No" (or "Cancel"). Tests replace the answers.
#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// The program's title, also the caption of its main window and of most message boxes.
inline const QString Program_Title = QStringLiteral("Zelvan SIA-IP Receiver");

struct Dialog_Text {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    // Yes|No, Ok|Cancel, or Ok alone for a plain message.
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    // The button Enter presses; the harmless answer of a question that destroys or stops.
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
};

// A plain message with an OK button.
void Show_Message(const QString& text, const QString& caption = Program_Title,
                  QMessageBox::Icon icon = QMessageBox::NoIcon, QWidget* parent = nullptr);

// A question: true for Yes or OK.
bool Ask_Question(const Dialog_Text& question, QWidget* parent = nullptr);

void System_Beep();

// Replaces the boxes and the beep (tests): answer gets every message and question and
// returns the question's answer; an empty function restores the real ones.
struct Dialog_Hooks {
    std::function<bool(const Dialog_Text&)> Answer;
    std::function<void()> Beep;
};
void Set_Dialog_Hooks(Dialog_Hooks hooks);
