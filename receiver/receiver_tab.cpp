#include "receiver/receiver_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <optional>
#include <string_view>

#include "app/core/settings_fields.h"
#include "app/dialogs.h"
#include "app/main_window.h"
#include "receiver/core/key_entry.h"
#include "receiver/dc09_receiver_port.h"

namespace {

// A numeric edit's value: none for an empty text or one that is not a whole 32-bit number,
// which leaves the setting as it is.
std::optional<int32_t> Number_In(const QLineEdit* edit) {
    return Parse_Decimal_Int32(edit->text().toStdString());
}

const QString Key_Not_Text_Note =
    QStringLiteral("(key cannot be shown as text \u2014 switch to Hex)");

std::string_view View(const QByteArray& bytes) {
    return {bytes.constData(), size_t(bytes.size())};
}

} // namespace

Receiver_Tab::Receiver_Tab(TMain_Form& form, Settings_Record& settings, DC9_Receiver_Port& port)
    : QObject(&form), form_(form), settings_(settings), port_(port) {
    setObjectName(QStringLiteral("Receiver_Tab"));
    QLineEdit* key = form.LabeledEdit_DC9_Encoding_Key;
    key->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    key->installEventFilter(this);
    CheckBox_Show_AES_PasswordClick();

    connect(form.CheckBox_DC9_Port_Enable, &QCheckBox::clicked, this,
            &Receiver_Tab::CheckBox_DC9_Port_EnableClick);
    connect(form.LabeledEdit_DC9_Port, &QLineEdit::textChanged, this,
            &Receiver_Tab::LabeledEdit_DC9_PortChange);
    connect(form.LabeledEdit_DC9_Conn_Timeout, &QLineEdit::textChanged, this,
            &Receiver_Tab::LabeledEdit_DC9_Conn_TimeoutChange);
    connect(form.CheckBox_Time_Synch, &QCheckBox::clicked, this,
            &Receiver_Tab::CheckBox_Time_SynchClick);
    connect(form.CheckBox_DC9_Refuse_SIA, &QCheckBox::clicked, this,
            &Receiver_Tab::CheckBox_DC9_Refuse_SIAClick);
    const QRadioButton* const modes[] = {form.RadioButton_DC9_AES_Off, form.RadioButton_DC9_AES_128,
                                         form.RadioButton_DC9_AES_192,
                                         form.RadioButton_DC9_AES_256};
    for (uint8_t mode = 0; mode < 4; ++mode)
        connect(modes[mode], &QRadioButton::clicked, this,
                [this, mode] { RadioButton_DC9_AESClick(mode); });
    connect(form.RadioButton_Aes_Key_Text, &QRadioButton::clicked, this,
            &Receiver_Tab::RadioButton_Aes_KeyClick);
    connect(form.RadioButton_Aes_Key_Hex, &QRadioButton::clicked, this,
            &Receiver_Tab::RadioButton_Aes_KeyClick);
    // Only the operator's typing (and pasting) enters a key; what a refresh shows in the field
    // never changes the stored key.
    connect(key, &QLineEdit::textEdited, this, &Receiver_Tab::LabeledEdit_DC9_Encoding_KeyChange);
    connect(form.CheckBox_Show_AES_Password, &QCheckBox::clicked, this,
            &Receiver_Tab::CheckBox_Show_AES_PasswordClick);

    form.Add_Refresh_Receiver_Step([this] {
        Lock_Receiver_Settings();
        Show_Key();
    });
}

void Receiver_Tab::CheckBox_DC9_Port_EnableClick() {
    // A pending 10-second retry must not delay the change.
    port_.Tick_Soon();
    settings_.DC9_Port_Enable = form_.CheckBox_DC9_Port_Enable->isChecked() ? 1 : 0;
    form_.Refresh_ReceiverExecute();
}

void Receiver_Tab::LabeledEdit_DC9_PortChange() {
    if (const auto value = Number_In(form_.LabeledEdit_DC9_Port)) settings_.DC9_Port = *value;
    Update_Save_Button();
}

void Receiver_Tab::LabeledEdit_DC9_Conn_TimeoutChange() {
    if (const auto value = Number_In(form_.LabeledEdit_DC9_Conn_Timeout))
        settings_.DC9_Conn_Timeout = *value;
    Update_Save_Button();
}

void Receiver_Tab::CheckBox_Time_SynchClick() {
    settings_.Time_Synch = form_.CheckBox_Time_Synch->isChecked() ? 1 : 0;
    form_.Refresh_ReceiverExecute();
}

void Receiver_Tab::CheckBox_DC9_Refuse_SIAClick() {
    settings_.DC9_Refuse_SIA = form_.CheckBox_DC9_Refuse_SIA->isChecked() ? 1 : 0;
    form_.Refresh_ReceiverExecute();
}

void Receiver_Tab::RadioButton_DC9_AESClick(uint8_t aes_mode) {
    settings_.DC9_AES_Mode = aes_mode;
    form_.Refresh_ReceiverExecute();
}

void Receiver_Tab::RadioButton_Aes_KeyClick() {
    form_.Refresh_ReceiverExecute();
}

bool Receiver_Tab::Hex_Format() const {
    return form_.RadioButton_Aes_Key_Hex->isChecked();
}

void Receiver_Tab::LabeledEdit_DC9_Encoding_KeyChange() {
    QLineEdit* const field = form_.LabeledEdit_DC9_Encoding_Key;
    const QByteArray text = field->text().toLatin1();
    if (!Hex_Format()) {
        Enter_Key_Text(settings_.DC9_Encoding_Key, View(text));
    } else if (!text.isEmpty()) {
        const size_t taken = Enter_Key_Hex(settings_.DC9_Encoding_Key, View(text),
                                           Key_Size_Of(settings_.DC9_AES_Mode));
        if (taken < size_t(text.size())) {
            field->setText(field->text().left(qsizetype(taken)));
            field->setCursorPosition(int(field->text().size()));
            System_Beep();
        }
    }
    Update_Save_Button();
}

void Receiver_Tab::CheckBox_Show_AES_PasswordClick() {
    QLineEdit* const field = form_.LabeledEdit_DC9_Encoding_Key;
    const bool show = form_.CheckBox_Show_AES_Password->isChecked();
    field->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    QFont font = field->font();
    font.setBold(!show);
    field->setFont(font);
}

void Receiver_Tab::Lock_Receiver_Settings() {
    const bool unlocked = settings_.DC9_Port_Enable == 0;
    for (QWidget* control : std::initializer_list<QWidget*>{
             form_.LabeledEdit_DC9_Port, form_.LabeledEdit_DC9_Conn_Timeout,
             form_.LabeledEdit_DC9_Encoding_Key, form_.RadioButton_DC9_AES_Off,
             form_.RadioButton_DC9_AES_128, form_.RadioButton_DC9_AES_192,
             form_.RadioButton_DC9_AES_256, form_.RadioButton_Aes_Key_Text,
             form_.RadioButton_Aes_Key_Hex, form_.CheckBox_Show_AES_Password,
             form_.CheckBox_Time_Synch, form_.CheckBox_DC9_Refuse_SIA})
        control->setEnabled(unlocked);
}

void Receiver_Tab::Show_Key() {
    QLineEdit* const field = form_.LabeledEdit_DC9_Encoding_Key;
    const bool hex = Hex_Format();
    field->setMaxLength(Key_Field_Max_Length(settings_.DC9_AES_Mode, hex));
    if (field->hasFocus()) return;
    // A key that text cannot show stays as it is and the field says so; typing replaces it.
    const bool shown = hex || Key_Shows_As_Text(settings_.DC9_Encoding_Key, settings_.DC9_AES_Mode);
    field->setPlaceholderText(shown ? QString() : Key_Not_Text_Note);
    field->setText(shown ? QString::fromLatin1(Key_Display_Text(settings_.DC9_Encoding_Key,
                                                                settings_.DC9_AES_Mode, hex))
                         : QString());
}

bool Receiver_Tab::eventFilter(QObject* watched, QEvent* event) {
    // Typing stops at the maximum length; a paste that does not fit is cut, with a beep.
    auto* const field = form_.LabeledEdit_DC9_Encoding_Key;
    if (watched == field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        const qsizetype after = field->text().size() - field->selectedText().size() +
                                QApplication::clipboard()->text().size();
        if (after > field->maxLength()) System_Beep();
    }
    return QObject::eventFilter(watched, event);
}
