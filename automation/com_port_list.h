#pragma once
// The main window's list of serial ports for the automation link (ComboBox_COM_Nr): the
// Com_Ports_Available action, run when the automation tab is shown and after virtual ports
// were made, and the operator's choice of a port. Window thread only.
#include <QObject>
#include <filesystem>

class QString;
class Serial_Port;
class TMain_Form;
struct Receiver_State;

class Com_Port_List : public QObject {
    Q_OBJECT

  public:
    // Lists the names whose device is found in the data folder's dosdevices/ or under
    // dev_root. Installs itself as the form's Com_Ports_Available.
    // The list shows and changes the state's live COM_Nr; the ports are looked for in its data
    // folder and under dev_root.
    Com_Port_List(TMain_Form& form, Receiver_State& state, Serial_Port& port,
                  std::filesystem::path dev_root = "/dev");

    // While the link's port is open the list is left as it is and shows COM_Nr. Otherwise it
    // is refilled with the ports that exist and are free now, and COM_Nr is selected in it
    // (nothing is selected when COM_Nr is not listed); an empty COM_Nr takes the first port,
    // in memory only.
    void Com_Ports_Available();
    // The chosen or typed name goes into COM_Nr, at most 5 characters.
    void ComboBox_COM_NrChange(const QString& text);

  private:
    TMain_Form& form_;
    Receiver_State& state_;
    Serial_Port& port_;
    const std::filesystem::path dev_root_;
};
