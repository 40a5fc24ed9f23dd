#include "app/about_window.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/icons.h"
#include "app/window_place.h"

TForm_About* Form_About = nullptr;

TForm_About::TForm_About(QWidget* main_window) : QDialog(main_window) {
    setObjectName(QStringLiteral("Form_About"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    auto* column = new QVBoxLayout(this);
    auto* icon = new QLabel;
    icon->setPixmap(Receiver_Icon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(Program_Title);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(QStringLiteral("Version ") + QStringLiteral(MORVEL_VERSION));
    version->setAlignment(Qt::AlignCenter);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    column->addWidget(icon);
    column->addWidget(title);
    column->addWidget(version);
    column->addWidget(buttons);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm_About::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Place_Window(this, Window_Centre::Over_Parent);
}
