/*
 * Routes every message box, question and beep of the program through Run_Box and System_Beep, so
 * that one hook set by Set_Dialog_Hooks can answer them all. Headless, a box is never built: its
 * caption and text go to stderr and the answer is false.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <cstdio>

#include "app/core/program_flags.h"

namespace {

// Empty until Set_Dialog_Hooks; Answer and Beep are checked separately, so either may be replaced
// alone.
Dialog_Hooks Hooks;

bool Run_Box(const Dialog_Text& dialog, QWidget* parent) {
    if (Hooks.Answer) return Hooks.Answer(dialog);
    if (Headless) {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(dialog.Caption),
                     qUtf8Printable(dialog.Text));
        return false;
    }
    QMessageBox box(dialog.Icon, dialog.Caption, dialog.Text, dialog.Buttons, parent);
    if (dialog.Default != QMessageBox::NoButton) box.setDefaultButton(dialog.Default);
    const int answer = box.exec();
    // Only Yes or Ok count as agreement; No, Cancel or closing the box returns false.
    return answer == QMessageBox::Yes || answer == QMessageBox::Ok;
}

} // namespace

void Show_Message(const QString& text, const QString& caption, QMessageBox::Icon icon,
                  QWidget* parent) {
    Run_Box({caption, text, icon, QMessageBox::Ok}, parent);
}

bool Ask_Question(const Dialog_Text& question, QWidget* parent) {
    return Run_Box(question, parent);
}

void System_Beep() {
    if (Hooks.Beep)
        Hooks.Beep();
    else
        QApplication::beep();
}

void Set_Dialog_Hooks(Dialog_Hooks hooks) {
    Hooks = std::move(hooks);
}
