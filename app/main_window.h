#pragma once
// The main window: the receiver and automation tabs, the Save button, the start-in-background
// box, the running system log, the status bar, the main menu and the tray icon. The tabs'
// control handlers belong to the receiver and automation parts, which connect to the public
// controls and add steps to the tabs' refresh actions.
#include <QHash>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <functional>
#include <vector>

#include "app/core/receiver_state.h"
#include "app/core/reveal_keys.h"
#include "app/core/status_texts.h"
#include "app/log_line.h"
#include "app/status_label.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;

// Shows "Lost objects: N" in a status bar label, red while N is not 0.
void Show_Lost_Objects(QLabel* label, int count);
// A state's coloured dot (green up, red down, grey off) as the label's picture; the label's
// "mark" property holds the mark.
void Paint_Mark(QLabel* label, Port_Mark mark);

class TMain_Form : public QMainWindow {
    Q_OBJECT

  public:
    // The window reads and changes state.Settings and publishes them after every change.
    explicit TMain_Form(Receiver_State& state,
                        bool tray_available = QSystemTrayIcon::isSystemTrayAvailable());

    // Tab control and its two tabs.
    QTabWidget* PageControl_Receiver;
    QWidget* TabSheet1;
    QWidget* TabSheet_Mon_Software;

    // "DC-09 Receiver"
    QCheckBox* CheckBox_DC9_Port_Enable;
    QLineEdit* LabeledEdit_DC9_Port;
    QLineEdit* LabeledEdit_DC9_Conn_Timeout;
    QCheckBox* CheckBox_Time_Synch;
    QCheckBox* CheckBox_DC9_Refuse_SIA;
    QRadioButton* RadioButton_DC9_AES_Off;
    QRadioButton* RadioButton_DC9_AES_128;
    QRadioButton* RadioButton_DC9_AES_192;
    QRadioButton* RadioButton_DC9_AES_256;
    QLineEdit* LabeledEdit_DC9_Encoding_Key;
    QRadioButton* RadioButton_Aes_Key_Text;
    QRadioButton* RadioButton_Aes_Key_Hex;
    QCheckBox* CheckBox_Show_AES_Password;

    // "Automation Software Interface"
    QCheckBox* CheckBox_Mon_Port_Open_Serial;
    QComboBox* ComboBox_COM_Nr;
    QPushButton* Button_Com_Settings;
    QCheckBox* CheckBox_Mon_Port_Open_TCP;
    QRadioButton* RadioButton_Mon_Server;
    QRadioButton* RadioButton_Mon_Client;
    QLineEdit* LabeledEdit_Out_IP;
    QLineEdit* LabeledEdit_Mon_Port;
    QLineEdit* LabeledEdit_Test_Rec_Nr;
    QLineEdit* LabeledEdit_Test_Heartbeat_Period;
    QComboBox* ComboBox1;

    QPushButton* BitBtn_Save;
    QCheckBox* CheckBox_Start_In_Background;
    QPlainTextEdit* RichEdit_Log;
    QStatusBar* StatusBar1;
    // The panels' texts are the long forms; where one does not fit, its short form shows.
    Status_Label* StatusBar1_Panel0; // receiver port
    Status_Label* StatusBar1_Panel1; // automation link
    Status_Label* StatusBar1_Panel2; // in red while the event store holds panels back; hidden otherwise
    // Coloured marks before panels 0 and 1.
    QLabel* StatusBar1_Mark0;
    QLabel* StatusBar1_Mark1;
    // The status strip above the log box: the receiver's state at a glance, each field with its
    // coloured mark (Mark_Of).
    QWidget* Status_Strip;
    Status_Label* Status_Panels;      // panel connections now
    Status_Label* Status_Answered;    // frames answered in the last minute
    Status_Label* Status_Refused;     // panel connections refused in the last minute
    Status_Label* Status_Store;       // writes durable, failing or full
    Status_Label* Status_Waiting;     // events waiting for the automation software
    Status_Label* Status_Forwarded;   // the last event the automation software took
    Status_Label* StatusBar1_Lost;    // "Lost objects: N"
    Status_Label* Status_Bad_Frames;  // frames refused in the last minute
    Status_Label* Status_Link_Refused; // automation connections refused in the last minute
    QLabel* Mark_Of(const QLabel* field) const;

    // Main menu: direct commands. The composition connects Events, Virtual Serial Ports and
    // Object List to the windows and tools of their parts.
    QAction* Meniu_Events;
    QAction* ViewSystemLogs1;
    QAction* VirtualPortsTool1;
    QAction* Meniu_Log;
    QAction* Meniu_About;
    QAction* N3;
    QAction* ObjectList1;

    QSystemTrayIcon* TrayIcon1;
    QMenu* PopupMenu_Tray;
    QAction* OpenSIAIPReceiver1;
    QAction* Pop_Exit;

    // The tabs' refresh actions bring the controls in line with the state's Settings. The
    // shell's own step shows the field values; the receiver and automation parts add theirs
    // (enabled states, key display). Update_Save_Button always runs last.
    void Add_Refresh_Receiver_Step(std::function<void()> step);
    void Add_Refresh_Mon_Out_Step(std::function<void()> step);
    void Refresh_ReceiverExecute();
    void Refresh_Mon_OutExecute();
    // The serial port list's rescan, set by the automation part; run after Refresh_Mon_Out
    // when the automation tab is shown.
    std::function<void()> Com_Ports_Available;

    // Publishes the settings and enables BitBtn_Save exactly when they differ from the settings
    // file.
    void Update_Save_Button();
    // Panel 0, 1 or 2; panel 2 shows only while its text is not empty.
    void Set_Status_Panel(int index, const QString& text);
    // The state of a port at a glance, beside panel 0 (receiver port) or 1 (automation link):
    // green up, red meant to be open but down (or not confirmed), grey off.
    using Port_Mark = ::Port_Mark;
    void Set_Status_Mark(int index, Port_Mark mark);
    static QColor Mark_Colour(Port_Mark mark);
    // "Lost objects: N", in red while N is not 0.
    void Set_Lost_Objects(int count);
    // The status strip's counts, read once a second.
    void Show_Operator_Values(const Operator_Values& values);
    // Red lines logged since the operator last had the system log window on screen; the
    // "System Log" menu item shows their count.
    int Unseen_Errors() const { return unseen_errors_; }
    void System_Log_Seen();
    // The log box's part of Log_Line: the line on top in its colour, at most Log_Box_Lines.
    void Add_Log_Line(const QString& line, Log_Colour colour);
    static constexpr int Log_Box_Lines = 10000;

    // Windows hidden by every close request (event list, object list, system log, about).
    void Hide_On_Close(QWidget* window);
    // The close handler that ends the program (shutdown), run once a close is allowed.
    std::function<void()> FormClose;

    // Start-up's last step: shows the window, or with Start_In_Background only the tray
    // icon and its balloon (minimised instead where there is no tray).
    void Show_At_Start();
    // Ends the program: "Exit" asks about unsaved settings; a termination signal does not.
    void Exit_Program(bool ask_about_settings);
    bool Tray_Available() const { return tray_available_; }

    // The look of one owner-drawn tab caption.
    struct Tab_Caption {
        QString Text;
        QFont Font;
        QColor Colour;
    };
    static Tab_Caption Tab_Caption_Of(int index, bool active);
    void PageControl_ReceiverDrawTab(QPainter& painter, int index, bool active, const QRect& rect);

    // Handlers.
    void TabSheet1Show();
    void TabSheet_Mon_SoftwareShow();
    void ViewSystemLogs1Click();
    void Meniu_LogClick();
    void Meniu_AboutClick();
    void CheckBox_Start_In_BackgroundClick();
    void CheckBox_Start_In_BackgroundMouseMove();
    void TrayIcon1Click();
    void OpenSIAIPReceiver1Click();
    void Pop_ExitClick();
    bool FormCloseQuery();
    void BitBtn_SaveClick();
    void RichEdit_LogKeyPress(char key);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Build_Receiver_Tab();
    void Build_Mon_Software_Tab();
    void Build_Menu();
    void Build_Tray();
    void Show_Receiver_Settings();
    void Show_Mon_Settings();
    void Go_To_Tray();
    void Build_Status_Bar();
    void Build_Status_Strip();
    void Show_Field(Status_Label* field, const Status_Text& text);
    void Show_System_Log_Caption();
    // "Save current settings?" and, on Yes, the write over the existing file.
    void Ask_And_Save_Settings();

    Receiver_State& state_;
    const bool tray_available_;
    std::vector<std::function<void()>> refresh_receiver_steps_;
    std::vector<std::function<void()>> refresh_mon_out_steps_;
    std::vector<QWidget*> hide_on_close_;
    Key_Ring key_ring_;
    bool ask_about_settings_ = true;
    bool closing_ = false;
    bool placed_ = false;
    int unseen_errors_ = 0;
    QHash<const QLabel*, QLabel*> marks_;
};

extern TMain_Form* Main_Form;

// Update_Save_Button of the main window, for handlers outside it.
void Update_Save_Button();
