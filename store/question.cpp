#include "store/question.h"

#include <QMessageBox>

bool Ask_Question(QWidget* parent, const Question& question) {
    const bool ok_cancel = question.Buttons == Answer_Buttons::Ok_Cancel;
    const QMessageBox::StandardButton yes = ok_cancel ? QMessageBox::Ok : QMessageBox::Yes;
    const QMessageBox::StandardButton no = ok_cancel ? QMessageBox::Cancel : QMessageBox::No;
    QMessageBox box(QMessageBox::Question, question.Caption, question.Text, yes | no, parent);
    // Every question of the lists destroys records: Enter keeps them.
    box.setDefaultButton(no);
    return box.exec() == yes;
}
