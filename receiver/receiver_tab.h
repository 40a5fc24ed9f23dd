#pragma once
// The handlers of the main window's "DC-09 Receiver" tab: port, connection time-out, "Open",
// time synchronisation, refusing SIA-DCS, the encryption mode and key format buttons, the key
// field and "Show", and the receiver's steps of the tab's refresh (Refresh_Receiver). Window
// thread only.
#include <QObject>
#include <cstdint>

class DC9_Receiver_Port;
class TMain_Form;
struct Settings_Record;

class Receiver_Tab : public QObject {
    Q_OBJECT

  public:
    // The tab changes the window thread's live settings.
    Receiver_Tab(TMain_Form& form, Settings_Record& settings, DC9_Receiver_Port& port);

    void CheckBox_DC9_Port_EnableClick();
    void LabeledEdit_DC9_PortChange();
    void LabeledEdit_DC9_Conn_TimeoutChange();
    void CheckBox_Time_SynchClick();
    void CheckBox_DC9_Refuse_SIAClick();
    void RadioButton_DC9_AESClick(uint8_t aes_mode);
    void RadioButton_Aes_KeyClick();
    void LabeledEdit_DC9_Encoding_KeyChange();
    void CheckBox_Show_AES_PasswordClick();

    // Refresh_Receiver's steps: every receiver setting is locked while the port is meant to
    // be open; the key field gets its length and, unless it has the focus, the stored key.
    void Lock_Receiver_Settings();
    void Show_Key();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool Hex_Format() const;

    TMain_Form& form_;
    Settings_Record& settings_;
    DC9_Receiver_Port& port_;
};
