#include "automation/serial_settings_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <limits>

#include "app/core/settings_fields.h"
#include "app/main_window.h"
#include "app/window_place.h"

namespace {

const QStringList Baud_Rates = {
    QStringLiteral("1200"),  QStringLiteral("2400"),   QStringLiteral("4800"),
    QStringLiteral("9600"),  QStringLiteral("19200"),  QStringLiteral("38400"),
    QStringLiteral("57600"), QStringLiteral("115200"),
};

template <typename Widget> Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// One of the fixed line settings: shown, never edited.
QLineEdit* Fixed_Setting(const char* name, const QString& value) {
    auto* edit = Named(new QLineEdit(value), name);
    edit->setEnabled(false);
    return edit;
}

} // namespace

TForm_Com_Settings::TForm_Com_Settings(Settings_Record& settings, QWidget* main_window)
    : QDialog(main_window), settings_(settings) {
    setObjectName(QStringLiteral("Form_Com_Settings"));
    setWindowTitle(QStringLiteral("Serial Port Settings"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    Label3 = Named(new QLabel(QStringLiteral("Baud Rate :")), "Label3");
    ComboBox_COM_Baud = Named(new QComboBox, "ComboBox_COM_Baud");
    ComboBox_COM_Baud->setEditable(true);
    ComboBox_COM_Baud->addItems(Baud_Rates);
    ComboBox_COM_Baud->setEditText(QStringLiteral("1200"));
    // Only digits can be typed; an empty text leaves the rate as it is.
    ComboBox_COM_Baud->setValidator(
        new QIntValidator(0, std::numeric_limits<int>::max(), ComboBox_COM_Baud));
    Label1 = Named(new QLabel(QStringLiteral("Data Bits :")), "Label1");
    Edit1 = Fixed_Setting("Edit1", QStringLiteral("8"));
    Label2 = Named(new QLabel(QStringLiteral("Stop Bits :")), "Label2");
    Edit2 = Fixed_Setting("Edit2", QStringLiteral("1"));
    Label4 = Named(new QLabel(QStringLiteral("Parity :")), "Label4");
    Edit3 = Fixed_Setting("Edit3", QStringLiteral("None"));
    Label5 = Named(new QLabel(QStringLiteral("Flow Control :")), "Label5");
    Edit4 = Fixed_Setting("Edit4", QStringLiteral("None"));
    Button1 = Named(new QPushButton(QStringLiteral("OK")), "Button1");

    auto* grid = new QGridLayout(this);
    const std::pair<QLabel*, QWidget*> rows[] = {
        {Label3, ComboBox_COM_Baud},
        {Label1, Edit1},
        {Label2, Edit2},
        {Label4, Edit3},
        {Label5, Edit4},
    };
    int row = 0;
    for (const auto& [label, field] : rows) {
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row++, 1);
    }
    grid->addWidget(Button1, row, 0, 1, 2, Qt::AlignHCenter);
    // Never smaller than the designed client area; larger where the desktop's font needs it.
    setFixedSize(sizeHint().expandedTo(QSize(254, 132)));

    connect(ComboBox_COM_Baud, &QComboBox::editTextChanged, this,
            &TForm_Com_Settings::ComboBox_COM_BaudChange);
    connect(Button1, &QPushButton::clicked, this, &TForm_Com_Settings::Button1Click);
}

void TForm_Com_Settings::Refresh_Baud_List() {
    const QSignalBlocker quiet(ComboBox_COM_Baud); // showing the setting is no change of it
    ComboBox_COM_Baud->clear();
    ComboBox_COM_Baud->addItems(Baud_Rates);
    const QString baud = QString::number(settings_.COM_Baud);
    ComboBox_COM_Baud->setCurrentIndex(ComboBox_COM_Baud->findText(baud));
    ComboBox_COM_Baud->setEditText(baud);
    ComboBox_COM_Baud->setEnabled(settings_.Mon_Port_Open != 1 && settings_.Mon_Port_Open != 2);
}

void TForm_Com_Settings::ComboBox_COM_BaudChange(const QString& text) {
    if (const auto baud = Parse_Decimal_Int32(text.toStdString())) settings_.COM_Baud = *baud;
    Update_Save_Button();
}

void TForm_Com_Settings::Button1Click() {
    close();
}

void TForm_Com_Settings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Place_Window(this, Window_Centre::Over_Parent);
}
