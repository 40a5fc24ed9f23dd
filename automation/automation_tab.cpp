/*
 * Ties the automation widgets of the main form to the settings record: each click or edit writes
 * one field of settings_, then either runs the form's Refresh_Mon_OutExecute or updates the Save
 * button. The open boxes also hurry the link's next tick, so it acts on the change at once.
 * Lock_Link_Settings, handed to the form as a refresh step, sets both open boxes from
 * Mon_Port_Open and locks the link's settings while a link is open.
 */
#include "automation/automation_tab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <initializer_list>
#include <string_view>

#include "app/core/settings_fields.h"
#include "app/main_window.h"
#include "automation/automation_link.h"

namespace {

// A numeric edit's change: an empty text, or one that is not a whole 32-bit number, leaves the
// setting as it is.
template <typename Store> void Store_Number(const QLineEdit* edit, Store store) {
    if (const auto value = Parse_Decimal_Int32(edit->text().toStdString())) store(*value);
    // The Save button is updated whether or not the text was stored.
    Update_Save_Button();
}

} // namespace

Automation_Tab::Automation_Tab(TMain_Form& form, Settings_Record& settings, Automation_Link& link)
    : QObject(&form), form_(form), settings_(settings), link_(link) {
    setObjectName(QStringLiteral("Automation_Tab"));
    form.LabeledEdit_Out_IP->setToolTip(
        QStringLiteral("Client mode: the automation software's address.\nServer mode: the only "
                       "address accepted; 0.0.0.0 or empty accepts any."));

    connect(form.CheckBox_Mon_Port_Open_TCP, &QCheckBox::clicked, this,
            &Automation_Tab::CheckBox_Mon_Port_Open_TCPClick);
    connect(form.CheckBox_Mon_Port_Open_Serial, &QCheckBox::clicked, this,
            &Automation_Tab::CheckBox_Mon_Port_Open_SerialClick);
    connect(form.RadioButton_Mon_Server, &QRadioButton::clicked, this,
            &Automation_Tab::RadioButton_Mon_ServerClick);
    connect(form.RadioButton_Mon_Client, &QRadioButton::clicked, this,
            &Automation_Tab::RadioButton_Mon_ClientClick);
    connect(form.LabeledEdit_Mon_Port, &QLineEdit::textChanged, this,
            &Automation_Tab::LabeledEdit_Mon_PortChange);
    connect(form.LabeledEdit_Out_IP, &QLineEdit::textChanged, this,
            &Automation_Tab::LabeledEdit_Out_IPChange);
    connect(form.LabeledEdit_Test_Rec_Nr, &QLineEdit::textChanged, this,
            &Automation_Tab::LabeledEdit_Test_Rec_NrChange);
    connect(form.LabeledEdit_Test_Heartbeat_Period, &QLineEdit::textChanged, this,
            &Automation_Tab::LabeledEdit_Test_Heartbeat_PeriodChange);
    // Only the operator's choice: the refresh's own selection is no change.
    connect(form.ComboBox1, &QComboBox::activated, this, &Automation_Tab::ComboBox1Change);

    form.Add_Refresh_Mon_Out_Step([this] { Lock_Link_Settings(); });
}

void Automation_Tab::Open_Box_Clicked(bool checked, uint8_t link_kind) {
    // 1 asks for TCP and 2 for the serial port, the values the link's tick switches on; unticking
    // either box gives 0, which closes the link. E.g. ticking the serial box stores 2.
    settings_.Mon_Port_Open = checked ? link_kind : 0;
    // Published by the refresh before the link's quicker tick can look.
    form_.Refresh_Mon_OutExecute();
    // Without it the new setting would wait for the next 1000 ms tick, or for a pending wait count
    // to run out.
    link_.Hurry_Next_Tick();
}

void Automation_Tab::CheckBox_Mon_Port_Open_TCPClick() {
    Open_Box_Clicked(form_.CheckBox_Mon_Port_Open_TCP->isChecked(), 1);
}

void Automation_Tab::CheckBox_Mon_Port_Open_SerialClick() {
    Open_Box_Clicked(form_.CheckBox_Mon_Port_Open_Serial->isChecked(), 2);
}

void Automation_Tab::RadioButton_Mon_ServerClick() {
    // Server mode is 1 and client mode 0, as Tcp_Tick tests it; Lock_Link_Settings disables both
    // buttons while a link is open.
    settings_.Mon_Server = 1;
    form_.Refresh_Mon_OutExecute();
}

void Automation_Tab::RadioButton_Mon_ClientClick() {
    settings_.Mon_Server = 0;
    form_.Refresh_Mon_OutExecute();
}

void Automation_Tab::LabeledEdit_Mon_PortChange() {
    Store_Number(form_.LabeledEdit_Mon_Port, [this](int32_t value) { settings_.Mon_Port = value; });
}

void Automation_Tab::LabeledEdit_Test_Rec_NrChange() {
    Store_Number(form_.LabeledEdit_Test_Rec_Nr,
                 [this](int32_t value) { settings_.Test_Rec_Nr = Receiver_Number_Of(value); });
}

void Automation_Tab::LabeledEdit_Test_Heartbeat_PeriodChange() {
    Store_Number(form_.LabeledEdit_Test_Heartbeat_Period,
                 [this](int32_t value) { settings_.Test_Heartbeat_Period = value; });
}

void Automation_Tab::LabeledEdit_Out_IPChange() {
    // Characters beyond Latin-1 become "?", never a look-alike.
    const QByteArray text = form_.LabeledEdit_Out_IP->text().toLatin1();
    Store_Out_IP(settings_, std::string_view(text.constData(), size_t(text.size())));
    Update_Save_Button();
}

void Automation_Tab::ComboBox1Change(int index) {
    // The list's index is stored as the report format itself, so the list's order must match the
    // format numbers.
    settings_.Report_Format = static_cast<uint8_t>(index);
    Update_Save_Button();
}

void Automation_Tab::Lock_Link_Settings() {
    const bool tcp = settings_.Mon_Port_Open == 1;
    const bool serial = settings_.Mon_Port_Open == 2;
    form_.CheckBox_Mon_Port_Open_TCP->setChecked(tcp);
    // A TCP link disables the serial box and the other way round; the loop below disables the COM
    // choice, settings button, port, address and mode buttons while either is open. E.g.
    // Mon_Port_Open 1 ticks the TCP box and disables all of these; 0 enables every one.
    form_.CheckBox_Mon_Port_Open_TCP->setEnabled(!serial);
    form_.CheckBox_Mon_Port_Open_Serial->setChecked(serial);
    form_.CheckBox_Mon_Port_Open_Serial->setEnabled(!tcp);
    // The address is the server's in client mode and the only accepted peer in server mode.
    for (QWidget* setting : std::initializer_list<QWidget*>{
             form_.ComboBox_COM_Nr, form_.Button_Com_Settings, form_.LabeledEdit_Mon_Port,
             form_.LabeledEdit_Out_IP, form_.RadioButton_Mon_Server, form_.RadioButton_Mon_Client})
        setting->setEnabled(!tcp && !serial);
}
