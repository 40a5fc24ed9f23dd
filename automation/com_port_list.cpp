#include "automation/com_port_list.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <cstring>

#include "app/core/settings_fields.h"
#include "app/core/shared_state.h"
#include "app/main_window.h"
#include "automation/core/com_names.h"
#include "automation/core/serial_port.h"

namespace {

QString COM_Nr_Text() {
    return QString::fromLatin1(Settings.COM_Nr,
                               qsizetype(strnlen(Settings.COM_Nr, sizeof Settings.COM_Nr)));
}

} // namespace

Com_Port_List::Com_Port_List(TMain_Form& form, Serial_Port& port, std::filesystem::path dev_root)
    : QObject(&form), form_(form), port_(port), dev_root_(std::move(dev_root)) {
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
        const int listed = box.findText(COM_Nr_Text());
        box.setCurrentIndex(listed);
        if (listed < 0) box.setEditText(COM_Nr_Text());
        return;
    }
    const std::vector<std::string> ports = ::Com_Ports_Available(Data_Folder, dev_root_);
    box.clear();
    for (const std::string& name : ports)
        box.addItem(QString::fromStdString(name));
    const bool was_empty = Settings.COM_Nr[0] == '\0';
    box.setCurrentIndex(Select_Com_Port(ports, Settings.COM_Nr));
    // A port taken for an empty COM_Nr is a change of the settings in memory.
    if (was_empty) Update_Save_Button();
}

void Com_Port_List::ComboBox_COM_NrChange(const QString& text) {
    const QByteArray latin1 = text.toLatin1();
    Store_COM_Nr(Settings, std::string_view(latin1.constData(), size_t(latin1.size())));
    Update_Save_Button();
}
