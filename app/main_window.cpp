/*
 * Builds the main window and keeps it in step with the shared receiver state: two settings tabs, a
 * Save button and background box in the tab strip's corner, the log box, a status strip, the
 * status bar, a menu bar of plain commands and a tray icon. Settings reach the widgets through
 * refresh steps that run whenever a tab or the window shows; every settings change ends in
 * Update_Save_Button, which publishes the settings to other threads and enables Save only while
 * they differ from the file. Closing without Exit_Program sends the window to the tray; with it,
 * FormCloseQuery may ask about saving and FormClose runs once.
 */
#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyleOptionMenuItem>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "app/about_window.h"
#include "app/core/program_flags.h"
#include "app/core/settings_file.h"
#include "app/data_log_window.h"
#include "app/dialogs.h"
#include "app/icons.h"
#include "app/system_log_window.h"
#include "app/window_place.h"

// Null until assigned outside this file; the free Update_Save_Button and the log writer test it
// before use.
TMain_Form* Main_Form = nullptr;

// Lets code that has no form at hand report a settings change; does nothing before the form
// exists.
void Update_Save_Button() {
    if (Main_Form != nullptr) Main_Form->Update_Save_Button();
}

namespace {

// The colour of every tab caption.
const QColor Navy(0, 0, 128);

// The tab strip whose captions the main window draws (PageControl_ReceiverDrawTab).
class Receiver_Tab_Bar : public QTabBar {
  public:
    // The bar lives inside the form's tab widget, so the form outlives the reference.
    explicit Receiver_Tab_Bar(TMain_Form& form) : form_(form) {}

  protected:
    // Both states are sized by the bold caption, so a tab does not change width when it becomes
    // current. Example: a 120 px caption whose text is 15 px high asks for at least 134 x 34.
    QSize tabSizeHint(int index) const override {
        // Room for the bold caption, so that neither state clips it.
        const auto caption = TMain_Form::Tab_Caption_Of(index, true);
        const QFontMetrics metrics(caption.Font);
        // Tall enough for the Save button beside the tabs.
        return QTabBar::tabSizeHint(index).expandedTo(QSize(
            metrics.horizontalAdvance(caption.Text) + 14, std::max(metrics.height() + 8, 34)));
    }
    // The style draws each tab's frame with the text cleared, so only the form's own caption
    // appears on it.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        for (int index = 0; index < count(); ++index) {
            QStyleOptionTab option;
            initStyleOption(&option, index);
            option.text.clear();
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            // The tab's rectangle also becomes the clip, keeping a caption out of its neighbours.
            form_.PageControl_ReceiverDrawTab(painter, index, index == currentIndex(),
                                              tabRect(index));
        }
    }

  private:
    TMain_Form& form_;
};

class Receiver_Tab_Widget : public QTabWidget {
  public:
    // The bar is replaced in the constructor, before Build_Receiver_Tab and Build_Mon_Software_Tab
    // add any tab, as QTabWidget requires.
    explicit Receiver_Tab_Widget(TMain_Form& form) { setTabBar(new Receiver_Tab_Bar(form)); }
};

// Styles such as Fusion draw a menu bar item highlighted only while its menu is open (sunken),
// and these items have none: a selected item (under the mouse or chosen by the keyboard) is
// drawn as sunken, so the operator sees which one a click or Enter will run.
class Menu_Bar_Style : public QProxyStyle {
  public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Only bar items in the selected state are changed; every other element and option goes to
        // the base style untouched.
        if (element == CE_MenuBarItem && item != nullptr && (item->state & State_Selected)) {
            // A copy, because the option passed in is const.
            QStyleOptionMenuItem shown = *item;
            shown.state |= State_Sunken;
            QProxyStyle::drawControl(element, &shown, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// Naming and creating fit in one expression; the object names let each widget be found with
// findChild.
template <typename T> T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QGroupBox* Group(const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    // The style sheet touches only the title sub-control, so the box's frame and contents keep the
    // application style.
    group->setStyleSheet(QStringLiteral("QGroupBox::title { color: navy; }"));
    return group;
}

// A labelled edit: the caption left of the edit, in one row of the grid.
QLineEdit* Labeled_Edit(const char* name, const QString& caption, int max_length, QGridLayout* grid,
                        int row, const QString& after = {}) {
    // The label gets the edit's name with "_Label" appended.
    auto* edit = Named(new QLineEdit, name);
    edit->setMaxLength(max_length);
    auto* label = Named(new QLabel(caption), (std::string(name) + "_Label").c_str());
    // The buddy ties the caption to its edit, so a mnemonic in the caption would move the focus
    // there.
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    if (!after.isEmpty()) grid->addWidget(new QLabel(after), row, 2);
    // Short fields are as wide as their longest text, so that the window stays compact.
    if (max_length < 32) {
        // The width is that of max_length + 1 zeros plus 12 px: a five-character port field is as
        // wide as "000000" plus 12. Column 3 stretches instead, so the fixed edits keep to the
        // left.
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QString(max_length + 1, '0')) +
                            12);
        grid->setColumnStretch(3, 1);
    }
    return edit;
}

// The settings' char arrays need not end in a zero: strnlen stops at size, so a full field gives
// exactly size Latin-1 characters.
QString Field_Text(const char* field, size_t size) {
    return QString::fromLatin1(field, static_cast<qsizetype>(strnlen(field, size)));
}

} // namespace

TMain_Form::TMain_Form(Receiver_State& state, bool tray_available)
    : state_(state), tray_available_(tray_available) {
    setObjectName(QStringLiteral("Main_Form"));
    setWindowTitle(Program_Title);
    setWindowIcon(Receiver_Icon());
    // No maximise button: with the fixed size set at the end, the window only minimises or closes.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    // The tab widget must exist before the two Build_*_Tab calls, which add their pages to it.
    PageControl_Receiver = Named(new Receiver_Tab_Widget(*this), "PageControl_Receiver");
    column->addWidget(PageControl_Receiver);
    Build_Receiver_Tab();
    Build_Mon_Software_Tab();

    // The Save button and the background box sit in the free part of the tab strip.
    auto* corner = new QWidget;
    auto* corner_row = new QHBoxLayout(corner);
    corner_row->setContentsMargins(0, 0, 0, 2);
    CheckBox_Start_In_Background = Named(new QCheckBox(QStringLiteral("Start in background mode")),
                                         "CheckBox_Start_In_Background");
    // Tracking lets MouseMove reach the event filter without a pressed button, so the tooltip
    // follows the box's state.
    CheckBox_Start_In_Background->setMouseTracking(true);
    CheckBox_Start_In_Background->installEventFilter(this);
    BitBtn_Save = Named(new QPushButton, "BitBtn_Save");
    BitBtn_Save->setFixedSize(30, 30);
    BitBtn_Save->setToolTip(QStringLiteral("Save current settings"));
    // Two pictures: the coloured one while enabled marks unsaved changes.
    QIcon glyph;
    glyph.addPixmap(Save_Picture(true), QIcon::Normal);
    glyph.addPixmap(Save_Picture(false), QIcon::Disabled);
    BitBtn_Save->setIcon(glyph);
    BitBtn_Save->setIconSize(QSize(24, 24));
    corner_row->addWidget(CheckBox_Start_In_Background);
    corner_row->addWidget(BitBtn_Save);
    PageControl_Receiver->setCornerWidget(corner, Qt::TopRightCorner);

    RichEdit_Log = Named(new QPlainTextEdit, "RichEdit_Log");
    RichEdit_Log->setReadOnly(true);
    // Read-only, yet typed keys still arrive (the data log's reveal).
    RichEdit_Log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEdit_Log->setFocusPolicy(Qt::StrongFocus);
    RichEdit_Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit_Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Low enough that the window with its status strip fits an 800x600 screen.
    RichEdit_Log->setMinimumHeight(140);
    RichEdit_Log->installEventFilter(this);
    // Stretch 1: the log box takes whatever height the other rows leave.
    column->addWidget(RichEdit_Log, 1);
    setCentralWidget(central);

    Build_Status_Strip();
    // Index 1 puts the strip between the tabs (index 0) and the log box.
    column->insertWidget(1, Status_Strip);
    Build_Status_Bar();

    // The tray must be built before the menu: Build_Menu adds Pop_Exit, which Build_Tray creates,
    // to the menu bar when there is no tray.
    Build_Tray();
    Build_Menu();

    connect(BitBtn_Save, &QPushButton::clicked, this, &TMain_Form::BitBtn_SaveClick);
    connect(CheckBox_Start_In_Background, &QCheckBox::clicked, this,
            &TMain_Form::CheckBox_Start_In_BackgroundClick);
    // Index 0 is the receiver tab, index 1 the automation software tab, in the order the Build
    // calls added them.
    connect(PageControl_Receiver, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 0) TabSheet1Show();
        if (index == 1) TabSheet_Mon_SoftwareShow();
    });
    // The first steps of each refresh; later steps added by other code run after these, in the
    // order added.
    Add_Refresh_Receiver_Step([this] { Show_Receiver_Settings(); });
    Add_Refresh_Mon_Out_Step([this] { Show_Mon_Settings(); });

    // Never smaller than the designed client area; larger where the desktop's font needs it.
    // The log box takes its minimum height, so that the window fits an 800x600 screen.
    setFixedSize(QSize(sizeHint().width(), minimumSizeHint().height()).expandedTo(QSize(515, 472)));
}

// Status bar row, left to right: port mark, port text, link mark, link text, then the red third
// panel, hidden while it has no text. The two texts share the spare width equally.
void TMain_Form::Build_Status_Bar() {
    StatusBar1 = Named(statusBar(), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1_Panel0 = Named(new Status_Label, "StatusBar1_Panel0");
    StatusBar1_Panel1 = Named(new Status_Label, "StatusBar1_Panel1");
    StatusBar1_Panel2 = Named(new Status_Label, "StatusBar1_Panel2");
    QPalette warning = StatusBar1_Panel2->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    StatusBar1_Panel2->setPalette(warning);
    StatusBar1_Mark0 = Named(new QLabel, "StatusBar1_Mark0");
    StatusBar1_Mark1 = Named(new QLabel, "StatusBar1_Mark1");
    // The port and the link share the room; each shows its whole text where it fits.
    StatusBar1->addWidget(StatusBar1_Mark0);
    StatusBar1->addWidget(StatusBar1_Panel0, 1);
    StatusBar1->addWidget(StatusBar1_Mark1);
    StatusBar1->addWidget(StatusBar1_Panel1, 1);
    StatusBar1->addWidget(StatusBar1_Panel2);
    StatusBar1_Panel2->hide();
    // Index 0 never reaches the store field, so this call does not depend on the status strip.
    Set_Status_Panel(0, QStringLiteral("Receiver port closed."));
    Set_Status_Mark(0, Port_Mark::Off);
    Set_Status_Mark(1, Port_Mark::Off);
}

// Each field is a coloured mark and a Status_Label; marks_ maps the text label to its mark, which
// is how Mark_Of and Show_Field find it later.
void TMain_Form::Build_Status_Strip() {
    Status_Strip = Named(new QWidget, "Status_Strip");
    auto* grid = new QGridLayout(Status_Strip);
    grid->setContentsMargins(2, 0, 2, 0);
    grid->setVerticalSpacing(1);
    const auto field = [&](const char* name, int row, int column) {
        auto* mark = Named(new QLabel, (std::string(name) + "_Mark").c_str());
        auto* text = Named(new Status_Label, name);
        marks_.insert(text, mark);
        grid->addWidget(mark, row, column * 2);
        // The mark takes column 2c, the text 2c + 1, and only the text columns stretch.
        grid->addWidget(text, row, column * 2 + 1);
        grid->setColumnStretch(column * 2 + 1, 1);
        return text;
    };
    // The panels' side on the first row, the store's and the automation software's below.
    Status_Panels = field("Status_Panels", 0, 0);
    Status_Answered = field("Status_Answered", 0, 1);
    Status_Refused = field("Status_Refused", 0, 2);
    Status_Bad_Frames = field("Status_Bad_Frames", 0, 3);
    StatusBar1_Lost = field("StatusBar1_Lost", 0, 4);
    Status_Store = field("Status_Store", 1, 0);
    Status_Waiting = field("Status_Waiting", 1, 1);
    Status_Forwarded = field("Status_Forwarded", 1, 2);
    Status_Link_Refused = field("Status_Link_Refused", 1, 3);
    // Each field keeps the room of its widest short form, the largest counts or the states
    // without a count ("port closed", "none yet"), so that no later value cuts it.
    const auto reserve = [this] {
        for (Status_Label* label : Status_Strip->findChildren<Status_Label*>())
            label->setMinimumWidth(std::max(label->minimumWidth(), label->minimumSizeHint().width()));
    };
    // Sample values that give each field its widest text: open ports, large counts, and a
    // forwarding time with two digits in every part.
    Operator_Values widest;
    widest.Port_Enabled = widest.Output_On = true;
    widest.Panels = 10000;
    widest.Answered_Minute = widest.Waiting = widest.Refused_Minute = widest.Bad_Frames_Minute =
        widest.Link_Refused_Minute = 99999;
    widest.Last_Forwarded = Local_Time{2000, 12, 31, 23, 59, 59, 0};
    Show_Operator_Values(widest);
    Show_Field(Status_Store, Store_Text(Store_State::Failing));
    // The large count also turns the label red; Set_Lost_Objects(0) below restores the window's
    // text colour.
    Set_Lost_Objects(10000);
    reserve();
    // Default values: the states without a count, whose texts can be wider than a number.
    Show_Operator_Values({});
    reserve();
    // The real starting state, shown after both reserves so that it cannot narrow any field.
    Show_Field(Status_Store, Store_Text(Store_State::Durable));
    Set_Lost_Objects(0);
}

void TMain_Form::Build_Receiver_Tab() {
    TabSheet1 = Named(new QWidget, "TabSheet1");
    PageControl_Receiver->addTab(TabSheet1, QStringLiteral("DC-09 Receiver"));
    auto* grid = new QGridLayout(TabSheet1);

    auto* port_group = Group(QStringLiteral("Receiver Port"), TabSheet1);
    auto* port_grid = new QGridLayout(port_group);
    CheckBox_DC9_Port_Enable =
        Named(new QCheckBox(QStringLiteral("Open")), "CheckBox_DC9_Port_Enable");
    port_grid->addWidget(CheckBox_DC9_Port_Enable, 0, 0, 1, 2);
    // Five characters hold any port number up to 65535.
    LabeledEdit_DC9_Port =
        Labeled_Edit("LabeledEdit_DC9_Port", QStringLiteral("Port: "), 5, port_grid, 1);

    auto* connection_group = Group(QStringLiteral("Connection Settings"), TabSheet1);
    auto* connection_grid = new QGridLayout(connection_group);
    LabeledEdit_DC9_Conn_Timeout =
        Labeled_Edit("LabeledEdit_DC9_Conn_Timeout", QStringLiteral("Connection Timeout: "), 3,
                     connection_grid, 0, QStringLiteral("sec."));

    auto* additional_group = Group(QStringLiteral("Additional Settings"), TabSheet1);
    auto* additional_column = new QVBoxLayout(additional_group);
    CheckBox_Time_Synch =
        Named(new QCheckBox(QStringLiteral("Time Synchronization")), "CheckBox_Time_Synch");
    additional_column->addWidget(CheckBox_Time_Synch);
    CheckBox_DC9_Refuse_SIA =
        Named(new QCheckBox(QStringLiteral("Refuse SIA-DCS frames")), "CheckBox_DC9_Refuse_SIA");
    CheckBox_DC9_Refuse_SIA->setToolTip(
        QStringLiteral("Answer \"SIA-DCS\" frames with \"DUH\" and store nothing of them"));
    additional_column->addWidget(CheckBox_DC9_Refuse_SIA);

    auto* encryption_group = Group(QStringLiteral("Encryption"), TabSheet1);
    auto* encryption_grid = new QGridLayout(encryption_group);
    RadioButton_DC9_AES_Off =
        Named(new QRadioButton(QStringLiteral("Off")), "RadioButton_DC9_AES_Off");
    RadioButton_DC9_AES_128 =
        Named(new QRadioButton(QStringLiteral("AES 128")), "RadioButton_DC9_AES_128");
    RadioButton_DC9_AES_192 =
        Named(new QRadioButton(QStringLiteral("AES 192")), "RadioButton_DC9_AES_192");
    RadioButton_DC9_AES_256 =
        Named(new QRadioButton(QStringLiteral("AES 256")), "RadioButton_DC9_AES_256");
    // Radio buttons in the same parent are otherwise all exclusive of each other; two button
    // groups keep the AES mode and the key format as separate choices inside the one box.
    auto* aes_modes = new QButtonGroup(encryption_group);
    int column = 0;
    for (QRadioButton* button : {RadioButton_DC9_AES_Off, RadioButton_DC9_AES_128,
                                 RadioButton_DC9_AES_192, RadioButton_DC9_AES_256}) {
        aes_modes->addButton(button);
        encryption_grid->addWidget(button, 0, column++);
    }
    auto* key_row = new QGridLayout;
    // At 32 characters the key edit is not given a fixed width, so it spans the row.
    LabeledEdit_DC9_Encoding_Key =
        Labeled_Edit("LabeledEdit_DC9_Encoding_Key", QStringLiteral("Key: "), 32, key_row, 0);
    LabeledEdit_DC9_Encoding_Key->setEchoMode(QLineEdit::Password);
    encryption_grid->addLayout(key_row, 1, 0, 1, 4);
    encryption_grid->addWidget(new QLabel(QStringLiteral("Key Format:")), 2, 0);
    RadioButton_Aes_Key_Text =
        Named(new QRadioButton(QStringLiteral("Text")), "RadioButton_Aes_Key_Text");
    RadioButton_Aes_Key_Hex =
        Named(new QRadioButton(QStringLiteral("Hex")), "RadioButton_Aes_Key_Hex");
    auto* key_formats = new QButtonGroup(encryption_group);
    key_formats->addButton(RadioButton_Aes_Key_Text);
    key_formats->addButton(RadioButton_Aes_Key_Hex);
    // A key format is always chosen: Text until something else checks Hex.
    RadioButton_Aes_Key_Text->setChecked(true);
    encryption_grid->addWidget(RadioButton_Aes_Key_Text, 2, 1);
    encryption_grid->addWidget(RadioButton_Aes_Key_Hex, 2, 2);
    CheckBox_Show_AES_Password =
        Named(new QCheckBox(QStringLiteral("Show")), "CheckBox_Show_AES_Password");
    encryption_grid->addWidget(CheckBox_Show_AES_Password, 2, 3);

    grid->addWidget(port_group, 0, 0);
    grid->addWidget(connection_group, 1, 0);
    grid->addWidget(additional_group, 2, 0);
    // The encryption box spans all three rows of the second column.
    grid->addWidget(encryption_group, 0, 1, 3, 1);
}

void TMain_Form::Build_Mon_Software_Tab() {
    TabSheet_Mon_Software = Named(new QWidget, "TabSheet_Mon_Software");
    PageControl_Receiver->addTab(TabSheet_Mon_Software,
                                 QStringLiteral("Automation Software Interface"));
    auto* grid = new QGridLayout(TabSheet_Mon_Software);

    auto* port_group = Group(QStringLiteral("Communication Port"), TabSheet_Mon_Software);
    auto* port_row = new QHBoxLayout(port_group);

    auto* serial_box = Group(QStringLiteral("Serial"), port_group);
    auto* serial_grid = new QGridLayout(serial_box);
    CheckBox_Mon_Port_Open_Serial =
        Named(new QCheckBox(QStringLiteral("Open")), "CheckBox_Mon_Port_Open_Serial");
    serial_grid->addWidget(CheckBox_Mon_Port_Open_Serial, 0, 0, 1, 2);
    serial_grid->addWidget(new QLabel(QStringLiteral("Port:")), 1, 0);
    ComboBox_COM_Nr = Named(new QComboBox, "ComboBox_COM_Nr");
    // The port name may be typed instead of chosen.
    ComboBox_COM_Nr->setEditable(true); // a port name may be typed
    ComboBox_COM_Nr->setEditText(QStringLiteral("COM1"));
    serial_grid->addWidget(ComboBox_COM_Nr, 1, 1);
    Button_Com_Settings =
        Named(new QPushButton(QStringLiteral("Se&ttings")), "Button_Com_Settings");
    serial_grid->addWidget(Button_Com_Settings, 2, 0, 1, 2);

    auto* tcp_box = Group(QStringLiteral("TCP/IP"), port_group);
    auto* tcp_grid = new QGridLayout(tcp_box);
    CheckBox_Mon_Port_Open_TCP =
        Named(new QCheckBox(QStringLiteral("Open")), "CheckBox_Mon_Port_Open_TCP");
    tcp_grid->addWidget(CheckBox_Mon_Port_Open_TCP, 0, 0, 1, 2);
    // These two are the only radio buttons in the TCP box, so parent exclusivity alone makes them
    // one choice.
    RadioButton_Mon_Server =
        Named(new QRadioButton(QStringLiteral("Server mode")), "RadioButton_Mon_Server");
    RadioButton_Mon_Client =
        Named(new QRadioButton(QStringLiteral("Client mode")), "RadioButton_Mon_Client");
    tcp_grid->addWidget(RadioButton_Mon_Server, 1, 0, 1, 2);
    tcp_grid->addWidget(RadioButton_Mon_Client, 2, 0, 1, 2);
    auto* address_grid = new QGridLayout;
    LabeledEdit_Out_IP =
        Labeled_Edit("LabeledEdit_Out_IP", QStringLiteral("IP: "), 15, address_grid, 0);
    LabeledEdit_Mon_Port =
        Labeled_Edit("LabeledEdit_Mon_Port", QStringLiteral("Port: "), 5, address_grid, 1);
    tcp_grid->addLayout(address_grid, 0, 2, 3, 1);

    port_row->addWidget(serial_box);
    port_row->addWidget(tcp_box, 1);

    auto* heartbeat_group =
        Group(QStringLiteral("Supervisory Heartbeat Signal"), TabSheet_Mon_Software);
    auto* heartbeat_grid = new QGridLayout(heartbeat_group);
    LabeledEdit_Test_Rec_Nr = Labeled_Edit(
        "LabeledEdit_Test_Rec_Nr", QStringLiteral("Receiver Number: "), 6, heartbeat_grid, 0);
    LabeledEdit_Test_Heartbeat_Period =
        Labeled_Edit("LabeledEdit_Test_Heartbeat_Period", QStringLiteral("Sending Period: "), 3,
                     heartbeat_grid, 1, QStringLiteral("sec."));
    LabeledEdit_Test_Heartbeat_Period->setToolTip(
        QStringLiteral("Enter 0 to disable the Heartbeat Signal"));

    auto* format_group = Group(QStringLiteral("Report Format"), TabSheet_Mon_Software);
    auto* format_column = new QVBoxLayout(format_group);
    ComboBox1 = Named(new QComboBox, "ComboBox1");
    // An item's position is the value of Report_Format that Show_Mon_Settings selects.
    ComboBox1->addItems({QStringLiteral("SG MLR2-DG"), QStringLiteral("SG MLR2000")});
    format_column->addWidget(ComboBox1);
    format_column->addStretch();

    grid->addWidget(port_group, 0, 0, 1, 2);
    grid->addWidget(heartbeat_group, 1, 0);
    grid->addWidget(format_group, 1, 1);
}

// Commands sit directly on the menu bar, with no drop-down menus; the Data Log command stays
// hidden until RichEdit_LogKeyPress reveals it.
void TMain_Form::Build_Menu() {
    const auto command = [this](const char* name, const QString& caption) {
        auto* action = Named(new QAction(caption, this), name);
        menuBar()->addAction(action);
        return action;
    };
    Meniu_Events = command("Meniu_Events", QStringLiteral("&Events"));
    ViewSystemLogs1 = command("ViewSystemLogs1", QStringLiteral("&System Log"));
    VirtualPortsTool1 = command("VirtualPortsTool1", QStringLiteral("&Virtual Serial Ports"));
    Meniu_Log = command("Meniu_Log", QStringLiteral("&Data Log"));
    Meniu_Log->setVisible(false);
    Meniu_About = command("Meniu_About", QStringLiteral("&About"));
    N3 = Named(menuBar()->addSeparator(), "N3");
    ObjectList1 = command("ObjectList1", QStringLiteral("    &Object List"));
    QFont bold = ObjectList1->font();
    bold.setBold(true);
    ObjectList1->setFont(bold);
    // Without a tray there is no tray menu: "Exit" stands at the end of the menu bar.
    if (!tray_available_) menuBar()->addAction(Pop_Exit);

    // QWidget::setStyle does not take ownership; as the menu bar's child the style is deleted with
    // it.
    auto* bar_style = new Menu_Bar_Style;
    bar_style->setParent(menuBar());
    menuBar()->setStyle(bar_style);

    connect(ViewSystemLogs1, &QAction::triggered, this, &TMain_Form::ViewSystemLogs1Click);
    connect(Meniu_Log, &QAction::triggered, this, &TMain_Form::Meniu_LogClick);
    connect(Meniu_About, &QAction::triggered, this, &TMain_Form::Meniu_AboutClick);
}

void TMain_Form::Build_Tray() {
    // The icon stays hidden until Go_To_Tray shows it.
    TrayIcon1 = Named(new QSystemTrayIcon(Receiver_Icon(), this), "TrayIcon1");
    TrayIcon1->setToolTip(Program_Title);
    PopupMenu_Tray = Named(new QMenu(this), "PopupMenu_Tray");
    OpenSIAIPReceiver1 = Named(PopupMenu_Tray->addAction(QStringLiteral("&Open SIA-IP Receiver")),
                               "OpenSIAIPReceiver1");
    PopupMenu_Tray->addSeparator();
    Pop_Exit = Named(PopupMenu_Tray->addAction(QStringLiteral("E&xit")), "Pop_Exit");
    TrayIcon1->setContextMenu(PopupMenu_Tray);

    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a plain click restores the window; the context menu opens on its own.
                if (reason == QSystemTrayIcon::Trigger) TrayIcon1Click();
            });
    connect(OpenSIAIPReceiver1, &QAction::triggered, this, &TMain_Form::OpenSIAIPReceiver1Click);
    connect(Pop_Exit, &QAction::triggered, this, &TMain_Form::Pop_ExitClick);
}

// ---- Tabs and their refresh actions

TMain_Form::Tab_Caption TMain_Form::Tab_Caption_Of(int index, bool active) {
    // The application's font at a fixed 12 px, bold only for the current tab; static, so the tab
    // bar can size tabs from it.
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setBold(active);
    return {index == 0 ? QStringLiteral("DC-09 Receiver")
                       : QStringLiteral("Automation Software Interface"),
            font, Navy};
}

void TMain_Form::PageControl_ReceiverDrawTab(QPainter& painter, int index, bool active,
                                             const QRect& rect) {
    const Tab_Caption caption = Tab_Caption_Of(index, active);
    // Saved and restored, so the clip, font and pen do not carry over to the next tab's frame.
    painter.save();
    painter.setClipRect(rect);
    painter.setFont(caption.Font);
    painter.setPen(caption.Colour);
    // Inset 5 px right and 3 px down from the tab's corner.
    painter.drawText(rect.adjusted(5, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, caption.Text);
    painter.restore();
}

void TMain_Form::Add_Refresh_Receiver_Step(std::function<void()> step) {
    refresh_receiver_steps_.push_back(std::move(step));
}

void TMain_Form::Add_Refresh_Mon_Out_Step(std::function<void()> step) {
    refresh_mon_out_steps_.push_back(std::move(step));
}

// The steps run in the order they were added, then the settings are published and the Save button
// updated.
void TMain_Form::Refresh_ReceiverExecute() {
    for (const auto& step : refresh_receiver_steps_)
        step();
    Update_Save_Button();
}

void TMain_Form::Refresh_Mon_OutExecute() {
    for (const auto& step : refresh_mon_out_steps_)
        step();
    Update_Save_Button();
}

void TMain_Form::Show_Receiver_Settings() {
    LabeledEdit_DC9_Port->setText(QString::number(state_.Settings.DC9_Port));
    LabeledEdit_DC9_Conn_Timeout->setText(QString::number(state_.Settings.DC9_Conn_Timeout));
    CheckBox_DC9_Port_Enable->setChecked(state_.Settings.DC9_Port_Enable != 0);
    // Modes 1, 2 and 3 are AES 128, 192 and 256; any other value shows Off.
    switch (state_.Settings.DC9_AES_Mode) {
    case 3:
        RadioButton_DC9_AES_256->setChecked(true);
        break;
    case 2:
        RadioButton_DC9_AES_192->setChecked(true);
        break;
    case 1:
        RadioButton_DC9_AES_128->setChecked(true);
        break;
    default:
        RadioButton_DC9_AES_Off->setChecked(true);
        break;
    }
    CheckBox_Time_Synch->setChecked(state_.Settings.Time_Synch != 0);
    CheckBox_DC9_Refuse_SIA->setChecked(state_.Settings.DC9_Refuse_SIA != 0);
}

void TMain_Form::Show_Mon_Settings() {
    LabeledEdit_Mon_Port->setText(QString::number(state_.Settings.Mon_Port));
    LabeledEdit_Test_Rec_Nr->setText(QString::number(state_.Settings.Test_Rec_Nr));
    // Out_IP is a fixed char array, read with its size as the limit.
    LabeledEdit_Out_IP->setText(Field_Text(state_.Settings.Out_IP, sizeof state_.Settings.Out_IP));
    LabeledEdit_Test_Heartbeat_Period->setText(
        QString::number(state_.Settings.Test_Heartbeat_Period));
    (state_.Settings.Mon_Server == 1 ? RadioButton_Mon_Server : RadioButton_Mon_Client)
        ->setChecked(true);
    // A value beyond the list, for example 2 with two items, selects nothing: index -1 clears the
    // box.
    ComboBox1->setCurrentIndex(
        state_.Settings.Report_Format < ComboBox1->count() ? state_.Settings.Report_Format : -1);
}

void TMain_Form::TabSheet1Show() {
    Refresh_ReceiverExecute();
}

void TMain_Form::TabSheet_Mon_SoftwareShow() {
    Refresh_Mon_OutExecute();
    // The hook is optional and runs only when set.
    if (Com_Ports_Available) Com_Ports_Available();
}

// ---- Settings

void TMain_Form::Update_Save_Button() {
    // Every change of the settings ends here: the other threads see it from now on.
    state_.Published.Publish(state_.Settings);
    // After a save, or once a change is undone, the file matches and Save turns grey again.
    BitBtn_Save->setEnabled(Settings_Changed(state_.Settings_Path, state_.Settings));
}

void TMain_Form::Ask_And_Save_Settings() {
    // No default button: Enter does not choose an answer, and only Yes leads to a save.
    if (Ask_Question({windowTitle(), QStringLiteral("Save current settings?"),
                      QMessageBox::Question, QMessageBox::Yes | QMessageBox::No},
                     this))
        Save_Settings(state_.Settings_Path,
                      state_.Settings); // a file that cannot be opened stays unwritten
}

void TMain_Form::BitBtn_SaveClick() {
    Ask_And_Save_Settings();
    // Updated after the question whatever the answer, so the button reflects the file as it now
    // is.
    Update_Save_Button();
}

void TMain_Form::CheckBox_Start_In_BackgroundClick() {
    // Stored as 1 or 0, as the settings hold it.
    state_.Settings.Start_In_Background = CheckBox_Start_In_Background->isChecked() ? 1 : 0;
    Update_Save_Button();
}

void TMain_Form::CheckBox_Start_In_BackgroundMouseMove() {
    // Read from the box's state each time the mouse moves over it, so the tooltip follows a change
    // of the tick.
    CheckBox_Start_In_Background->setToolTip(
        CheckBox_Start_In_Background->isChecked()
            ? QStringLiteral("The application will start in background mode")
            : QStringLiteral("The application will start in windowed mode"));
}

// ---- Status bar and log box

void TMain_Form::Set_Status_Panel(int index, const QString& text) {
    // The index must be 0, 1 or 2; each panel gets the long text and a short form for narrow room.
    Status_Label* const panels[] = {StatusBar1_Panel0, StatusBar1_Panel1, StatusBar1_Panel2};
    const std::string long_text = text.toStdString();
    panels[index]->Set_Texts(text, QString::fromStdString(Short_Status_Text(long_text)));
    // Only the third panel hides itself while empty and drives the store field, whose state
    // Store_State_Of derives from the panel's text.
    if (panels[index] != StatusBar1_Panel2) return;
    StatusBar1_Panel2->setVisible(!text.isEmpty());
    Show_Field(Status_Store, Store_Text(Store_State_Of(long_text)));
}

QLabel* TMain_Form::Mark_Of(const QLabel* field) const {
    // Null for a label with no recorded mark; every field made by Build_Status_Strip has one.
    return marks_.value(field, nullptr);
}

void TMain_Form::Show_Field(Status_Label* field, const Status_Text& text) {
    field->Set_Texts(QString::fromStdString(text.Long), QString::fromStdString(text.Short));
    Paint_Mark(Mark_Of(field), text.Mark);
}

void TMain_Form::Show_Operator_Values(const Operator_Values& values) {
    // The seven fields the sample values fill, all from one set of values.
    Show_Field(Status_Panels, Panels_Text(values));
    Show_Field(Status_Answered, Answered_Text(values));
    Show_Field(Status_Refused, Refused_Text(values));
    Show_Field(Status_Waiting, Waiting_Text(values));
    Show_Field(Status_Forwarded, Forwarded_Text(values));
    Show_Field(Status_Bad_Frames, Bad_Frames_Text(values));
    Show_Field(Status_Link_Refused, Link_Refused_Text(values));
}

QColor TMain_Form::Mark_Colour(Port_Mark mark) {
    // Off, and any value not listed, give the grey at the end.
    switch (mark) {
    case Port_Mark::Up:
        return QColor(0, 160, 0);
    case Port_Mark::Down:
        return QColor(220, 0, 0);
    case Port_Mark::Off:
        break;
    }
    return QColor(150, 150, 150);
}

void TMain_Form::Set_Status_Mark(int index, Port_Mark mark) {
    Paint_Mark(index == 0 ? StatusBar1_Mark0 : StatusBar1_Mark1, mark);
}

void Paint_Mark(QLabel* label, Port_Mark mark) {
    // The dot is 4 px smaller than the label's line height, but at least 8 px: a 16 px line gives
    // a 12 px dot.
    const int size = std::max(8, label->fontMetrics().height() - 4);
    QPixmap dot(size, size);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TMain_Form::Mark_Colour(mark));
    painter.drawEllipse(dot.rect());
    label->setPixmap(dot);
    // The property stores the shown state as a number, so it can be read back from the label.
    label->setProperty("mark", static_cast<int>(mark));
}

void Show_Lost_Objects(QLabel* label, int count) {
    label->setText(QStringLiteral("Lost objects: ") + QString::number(count));
    QPalette colours = label->palette();
    // A zero count takes the window's own text colour, undoing an earlier red.
    colours.setColor(QPalette::WindowText,
                     count != 0 ? QColor(Qt::red)
                                : label->window()->palette().color(QPalette::WindowText));
    label->setPalette(colours);
}

void TMain_Form::Set_Lost_Objects(int count) {
    Show_Lost_Objects(StatusBar1_Lost, count);
    const Status_Text text = Lost_Text(count);
    // The texts set here replace the one Show_Lost_Objects wrote; only its colour remains.
    StatusBar1_Lost->Set_Texts(QString::fromStdString(text.Long), QString::fromStdString(text.Short));
    Paint_Mark(Mark_Of(StatusBar1_Lost), text.Mark);
}

void TMain_Form::System_Log_Seen() {
    // Opening the system log counts every red line as seen.
    unseen_errors_ = 0;
    Show_System_Log_Caption();
}

void TMain_Form::Show_System_Log_Caption() {
    // The caption carries the count of unseen red lines, for example "System Log (3)".
    ViewSystemLogs1->setText(unseen_errors_ == 0
                                 ? QStringLiteral("&System Log")
                                 : QStringLiteral("&System Log (%1)").arg(unseen_errors_));
}

void TMain_Form::Add_Log_Line(const QString& line, Log_Colour colour) {
    // A red line counts as seen only while the system log window is on screen.
    if (colour == Log_Colour::Red &&
        !(Form_Log != nullptr && Form_Log->isVisible() && !Form_Log->isMinimized())) {
        ++unseen_errors_;
        Show_System_Log_Caption();
    }
    QTextDocument* document = RichEdit_Log->document();
    QTextCharFormat format;
    format.setForeground(colour == Log_Colour::Red ? Qt::red : Qt::black);
    // Lines go in at the top, so the box shows the newest first.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    // An empty document still has one block: the first line fills it, and every later line is
    // followed by a break that pushes the older ones down. Example: "B" becomes "A", a break, then
    // "B".
    const bool first = document->isEmpty();
    cursor.insertText(line, format);
    if (!first) cursor.insertBlock();
    // Each call adds one line, so one removal keeps the box at Log_Box_Lines.
    if (document->blockCount() > Log_Box_Lines) {
        // The oldest line is the last one: remove it with the line break before it.
        QTextCursor last(document->lastBlock());
        // Moving one character back from the last block's start selects the break before it too.
        last.movePosition(QTextCursor::PreviousCharacter);
        last.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        last.removeSelectedText();
    }
    // Caret at the very start: the newest line stays in view.
    RichEdit_Log->moveCursor(QTextCursor::Start);
}

void TMain_Form::RichEdit_LogKeyPress(char key) {
    // The Data Log command appears, with one beep, the first time key_ring_.Type returns true;
    // later returns change nothing.
    if (key_ring_.Type(key) && !Meniu_Log->isVisible()) {
        Meniu_Log->setVisible(true);
        System_Beep();
    }
}

// ---- Menu

void TMain_Form::ViewSystemLogs1Click() {
    // The windows are created elsewhere and may not exist; then the command does nothing.
    if (Form_Log == nullptr) return;
    Bring_To_Front(Form_Log);
    System_Log_Seen();
}

void TMain_Form::Meniu_LogClick() {
    if (Form_Log_Test == nullptr) return;
    Bring_To_Front(Form_Log_Test);
}

void TMain_Form::Meniu_AboutClick() {
    if (Form_About == nullptr) return;
    Bring_To_Front(Form_About);
}

// ---- Tray, close and exit

void TMain_Form::Show_At_Start() {
    // The box shows the setting even headless, where the window itself is never shown.
    CheckBox_Start_In_Background->setChecked(state_.Settings.Start_In_Background != 0);
    // Headless nobody sees the window: drawing it on the offscreen platform would only take
    // the processor from the panels and the automation link (a log line or a status change
    // costs a relayout and a repaint of the whole window).
    if (Headless) return;
    if (state_.Settings.Start_In_Background == 0)
        show();
    else
        Go_To_Tray();
}

void TMain_Form::Go_To_Tray() {
    // Without a tray there is nowhere to hide the window, so it is only minimised.
    if (!tray_available_) {
        showMinimized();
        return;
    }
    hide();
    // The window is both hidden and marked minimised; TrayIcon1Click clears the mark before
    // showing it again.
    setWindowState(windowState() | Qt::WindowMinimized);
    TrayIcon1->show();
    // The notice stays for 5000 ms.
    TrayIcon1->showMessage(QStringLiteral("SIA-IP Receiver notification"),
                           QStringLiteral("The application is running in background mode"),
                           QSystemTrayIcon::Information, 5000);
}

void TMain_Form::TrayIcon1Click() {
    // The tray icon is shown only while the window is hidden.
    TrayIcon1->hide();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TMain_Form::OpenSIAIPReceiver1Click() {
    TrayIcon1Click();
}

void TMain_Form::Pop_ExitClick() {
    // One click on the menu bar must not stop the receiver: the operator confirms first, and
    // then answers the settings question as before.
    if (!Ask_Question({Program_Title,
                       QStringLiteral("Stop the receiver? Panels will not be answered until it "
                                      "is started again."),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
                      this))
        return;
    Exit_Program(true);
}

void TMain_Form::Exit_Program(bool ask_about_settings) {
    // Exit_Requested is what lets FormCloseQuery accept the close instead of going to the tray.
    Exit_Requested = true;
    ask_about_settings_ = ask_about_settings;
    close();
}

void TMain_Form::Hide_On_Close(QWidget* window) {
    hide_on_close_.push_back(window);
}

bool TMain_Form::FormCloseQuery() {
    // Windows registered with Hide_On_Close are hidden on every close, whether it exits or goes to
    // the tray.
    for (QWidget* window : hide_on_close_)
        window->hide();
    // The Save button is brought up to date on every close; the question is asked only when
    // Exit_Program asked for it and the settings differ from the file.
    if (Settings_Changed(state_.Settings_Path, state_.Settings)) {
        BitBtn_Save->setEnabled(true);
        if (ask_about_settings_) Ask_And_Save_Settings();
    } else {
        BitBtn_Save->setEnabled(false);
    }
    // Any close not started by Exit_Program, such as the title bar's close button, sends the
    // window to the tray and is refused.
    if (Exit_Requested) return true;
    Go_To_Tray();
    return false;
}

void TMain_Form::closeEvent(QCloseEvent* event) {
    // After one accepted close, any further close is ignored, so FormCloseQuery and FormClose run
    // at most once.
    if (closing_ || !FormCloseQuery()) {
        event->ignore();
        return;
    }
    closing_ = true;
    event->accept();
    // The hook is optional and runs after the close is accepted.
    if (FormClose) FormClose();
}

void TMain_Form::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Shows sent by the window system, such as a restore from minimised, skip the placing and the
    // refresh.
    if (event->spontaneous()) return;
    if (!placed_) {
        placed_ = true;
        // Placed once, at its first show; later shows keep wherever the operator moved it.
        Place_Window(this, Window_Centre::On_Screen);
    }
    // Showing the window shows its current tab.
    if (PageControl_Receiver->currentIndex() == 0)
        TabSheet1Show();
    else
        TabSheet_Mon_SoftwareShow();
}

bool TMain_Form::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RichEdit_Log && event->type() == QEvent::KeyPress) {
        // Only the first character of a key's text is passed, as Latin-1; keys without text, such
        // as arrows, pass nothing.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty()) RichEdit_LogKeyPress(text.at(0).toLatin1());
    }
    if (watched == CheckBox_Start_In_Background &&
        (event->type() == QEvent::MouseMove || event->type() == QEvent::ToolTip))
        CheckBox_Start_In_BackgroundMouseMove();
    // The base filter still gets every event, so nothing watched here is consumed.
    return QMainWindow::eventFilter(watched, event);
}
