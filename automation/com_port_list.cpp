#include "automation/com_port_list.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <cstring>

#include "app/core/receiver_state.h"
#include "app/core/settings_fields.h"
#include "app/main_window.h"
#include "automation/core/com_names.h"
#include "automation/core/serial_port.h"

namespace {

QString COM_Nr_Text(const Settings_Record& settings) {
    return QString::fromLatin1(settings.COM_Nr,
                               qsizetype(strnlen(settings.COM_Nr, sizeof settings.COM_Nr)));
}

} // namespace

Com_Port_List::Com_Port_List(TMain_Form& form, Receiver_State& state, Serial_Port& port,
                             std::filesystem::path dev_root)
    : QObject(&form), form_(form), state_(state), port_(port), dev_root_(std::move(dev_root)) {
    setObjectName(QStringLiteral("Com_Port_List"));
    form.Com_Ports_Available = [this] { Com_Ports_Available(); };
    connect(form.ComboBox_COM_Nr, &QComboBox::editTextChanged, this,
            &Com_Port_List::ComboBox_COM_NrChange);
}

void Com_Port_List::Com_Ports_Available() {
    QComboBox& box = *form_.ComboBox_COM_Nr;
    const QSignalBlocker quiet(&box); // what the list shows is no choice of the operator's
    if (port_.Is_Open()) {
        // The open port is in use by the link itself: a scan would leave it out.
        const int listed = box.findText(COM_Nr_Text(state_.Settings));
        box.setCurrentIndex(listed);
        if (listed < 0) box.setEditText(COM_Nr_Text(state_.Settings));
        return;
    }
    const std::vector<std::string> ports = ::Com_Ports_Available(state_.Data_Folder, dev_root_);
    box.clear();
    for (const std::string& name : ports)
        box.addItem(QString::fromStdString(name));
    const bool was_empty = state_.Settings.COM_Nr[0] == '\0';
    box.setCurrentIndex(Select_Com_Port(ports, state_.Settings.COM_Nr));
    // A port taken for an empty COM_Nr is a change of the settings in memory.
    if (was_empty) Update_Save_Button();
}

void Com_Port_List::ComboBox_COM_NrChange(const QString& text) {
    const QByteArray latin1 = text.toLatin1();
    Store_COM_Nr(state_.Settings, std::string_view(latin1.constData(), size_t(latin1.size())));
    Update_Save_Button();
}
