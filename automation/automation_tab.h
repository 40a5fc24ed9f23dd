#pragma once
// The handlers of the main window's "Automation Software Interface" tab: the two "Open" boxes,
// server or client mode, port, address, heartbeat receiver number and period, report format,
// and the link's step of the tab's refresh (Refresh_Mon_Out). Window thread only.
#include <QObject>

class Automation_Link;
class TMain_Form;
struct Settings_Record;

class Automation_Tab : public QObject {
    Q_OBJECT

  public:
    // The tab changes the window thread's live settings.
    Automation_Tab(TMain_Form& form, Settings_Record& settings, Automation_Link& link);

    void CheckBox_Mon_Port_Open_TCPClick();
    void CheckBox_Mon_Port_Open_SerialClick();
    void RadioButton_Mon_ServerClick();
    void RadioButton_Mon_ClientClick();
    void LabeledEdit_Mon_PortChange();
    void LabeledEdit_Out_IPChange();
    void LabeledEdit_Test_Rec_NrChange();
    void LabeledEdit_Test_Heartbeat_PeriodChange();
    void ComboBox1Change(int index);

    // Refresh_Mon_Out's step: while a link is open only its own "Open" box can be used and
    // none of its settings can be edited.
    void Lock_Link_Settings();

  private:
    void Open_Box_Clicked(bool checked, uint8_t link_kind);

    TMain_Form& form_;
    Settings_Record& settings_;
    Automation_Link& link_;
};
