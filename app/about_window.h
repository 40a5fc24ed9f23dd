#pragma once
// The "About" window: the program's name and version.
#include <QDialog>

class TForm_About : public QDialog {
    Q_OBJECT

  public:
    explicit TForm_About(QWidget* main_window);

  protected:
    void showEvent(QShowEvent* event) override;
};

extern TForm_About* Form_About;
