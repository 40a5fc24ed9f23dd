// The "Automation Software Interface" tab: the "Open" boxes, the mode buttons, the edits and
// the report format, and what Refresh_Mon_Out locks while a link is open.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <optional>

#include "link_fixture.h"

using Automation_Tab_Test = Link_Fixture;

// Each row gives the stored open value and server flag, then what Refresh_Mon_OutExecute should
// show; 1 marks TCP open and locks the serial box, 2 does the reverse, and 7 is shown like 0, with
// nothing open.
TEST_F(Automation_Tab_Test, RefreshLocksTheSettingsOfAnOpenLink) {
    const struct {
        uint8_t mon_port_open;
        uint8_t mon_server;
        bool tcp_checked, tcp_enabled, serial_checked, serial_enabled, settings_enabled;
    } cases[] = {
        {0, 1, false, true, false, true, true},  {0, 0, false, true, false, true, true},
        {1, 1, true, true, false, false, false}, {1, 0, true, true, false, false, false},
        {2, 1, false, false, true, true, false}, {7, 0, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        // The settings are written directly, so only the refresh can bring the widgets in line
        // with them.
        state.Settings.Mon_Port_Open = c.mon_port_open;
        state.Settings.Mon_Server = c.mon_server;
        form->Refresh_Mon_OutExecute();
        // Casting to int makes the uint8_t values print as numbers rather than characters in the
        // failure trace.
        SCOPED_TRACE(testing::Message() << int(c.mon_port_open) << "/" << int(c.mon_server));
        EXPECT_EQ(form->CheckBox_Mon_Port_Open_TCP->isChecked(), c.tcp_checked);
        EXPECT_EQ(form->CheckBox_Mon_Port_Open_TCP->isEnabled(), c.tcp_enabled);
        EXPECT_EQ(form->CheckBox_Mon_Port_Open_Serial->isChecked(), c.serial_checked);
        EXPECT_EQ(form->CheckBox_Mon_Port_Open_Serial->isEnabled(), c.serial_enabled);
        // The address edit stays usable in server mode: it names the one accepted peer.
        for (QWidget* setting : std::initializer_list<QWidget*>{
                 form->ComboBox_COM_Nr, form->Button_Com_Settings, form->LabeledEdit_Mon_Port,
                 form->LabeledEdit_Out_IP, form->RadioButton_Mon_Server,
                 form->RadioButton_Mon_Client})
            EXPECT_EQ(setting->isEnabled(), c.settings_enabled)
                << setting->objectName().toStdString();
        // The server button is checked only when Mon_Server is exactly 1; with 0 the client button
        // stands.
        EXPECT_EQ(form->RadioButton_Mon_Server->isChecked(), c.mon_server == 1);
    }
}

// Clicking a box stores the link kind (1 for TCP, 2 for serial), clears the waiting ticks and
// restarts the output timer at 500 ms; a second click stores 0 and unlocks the tab again.
TEST_F(Automation_Tab_Test, OpenBoxesSetTheLinkAndHurryTheNextTick) {
    const struct {
        QCheckBox* TMain_Form::*box;
        uint8_t opened;
    } cases[] = {{&TMain_Form::CheckBox_Mon_Port_Open_TCP, 1},
                 {&TMain_Form::CheckBox_Mon_Port_Open_Serial, 2}};
    for (const auto& c : cases) {
        // The pointer to member picks this row's box from the form, so one loop checks both boxes.
        QCheckBox* box = (*form).*c.box;
        Tick(); // closed; from now on the link runs at 1000 ms
        // A nonzero count makes the reset to 0 on the click visible.
        link->Out_Wait_Ticks = 12;
        box->click();
        EXPECT_EQ(state.Settings.Mon_Port_Open, c.opened);
        EXPECT_EQ(link->Out_Wait_Ticks, 0u);
        EXPECT_EQ(link->Timer_Out->interval(), 500);
        EXPECT_TRUE(link->Timer_Out->isActive());
        EXPECT_FALSE(form->LabeledEdit_Mon_Port->isEnabled()) << "the tab was refreshed";
        link->Out_Wait_Ticks = 12;
        box->click();
        EXPECT_EQ(state.Settings.Mon_Port_Open, 0);
        EXPECT_EQ(link->Out_Wait_Ticks, 0u);
        EXPECT_TRUE(form->LabeledEdit_Mon_Port->isEnabled());
        // Stopping the timer lets the next row start again from a plain Tick.
        link->Timer_Out->stop();
    }
    link->Timer_Out->stop();
    link->Timer_Out->setInterval(2000); // as designed: the first tick is still to come
    form->CheckBox_Mon_Port_Open_TCP->click();
    EXPECT_EQ(link->Timer_Out->interval(), 2000);
    // A stopped timer is left stopped and keeps its interval, so the click hurries only a link
    // that is already ticking.
    EXPECT_FALSE(link->Timer_Out->isActive());
}

TEST_F(Automation_Tab_Test, ModeButtonsSetTheRole) {
    form->RadioButton_Mon_Client->click();
    EXPECT_EQ(state.Settings.Mon_Server, 0);
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
    form->RadioButton_Mon_Server->click();
    EXPECT_EQ(state.Settings.Mon_Server, 1);
    // Save is enabled only while the settings differ from the saved ones, and the saved role here
    // is server, 1.
    EXPECT_FALSE(form->BitBtn_Save->isEnabled()) << "back to the saved value";
}

TEST_F(Automation_Tab_Test, EditsStoreWholeNumbersAndLeaveTheFieldOtherwise) {
    const struct {
        QLineEdit* TMain_Form::*edit;
        const char* text;
        std::optional<int32_t> stored; // nothing: the field keeps its value
        // The accessor reads the field as int32_t, so one loop covers fields of different types.
        int32_t (*field)(const Settings_Record&);
    } cases[] = {
        {&TMain_Form::LabeledEdit_Mon_Port, "10001", 10001,
         [](const Settings_Record& s) { return s.Mon_Port; }},
        {&TMain_Form::LabeledEdit_Mon_Port,
         "",
         {},
         [](const Settings_Record& s) { return s.Mon_Port; }},
        {&TMain_Form::LabeledEdit_Mon_Port,
         "12a",
         {},
         [](const Settings_Record& s) { return s.Mon_Port; }},
        {&TMain_Form::LabeledEdit_Test_Rec_Nr, "7", 7,
         [](const Settings_Record& s) { return int32_t(s.Test_Rec_Nr); }},
        {&TMain_Form::LabeledEdit_Test_Rec_Nr, "300", 44,
         [](const Settings_Record& s) { return int32_t(s.Test_Rec_Nr); }},
        {&TMain_Form::LabeledEdit_Test_Rec_Nr, "200", -56,
         [](const Settings_Record& s) { return int32_t(s.Test_Rec_Nr); }},
        {&TMain_Form::LabeledEdit_Test_Heartbeat_Period, "45", 45,
         [](const Settings_Record& s) { return s.Test_Heartbeat_Period; }},
        {&TMain_Form::LabeledEdit_Test_Heartbeat_Period,
         "-",
         {},
         [](const Settings_Record& s) { return s.Test_Heartbeat_Period; }},
    };
    for (const auto& c : cases) {
        // Reloading the file and refreshing puts back the saved values and disables Save before
        // each row.
        Load_Settings(state.Settings_Path, state.Settings);
        form->Refresh_Mon_OutExecute();
        const int32_t before = c.field(state.Settings);
        ((*form).*c.edit)->setText(QString::fromLatin1(c.text));
        // Rows without a stored value expect the field to keep what it held before the edit.
        EXPECT_EQ(c.field(state.Settings), c.stored.value_or(before)) << c.text;
        // Save is expected to be enabled exactly when the text was taken as a number.
        EXPECT_EQ(form->BitBtn_Save->isEnabled(), c.stored.has_value()) << c.text;
    }
}

// The edit's text is stored as Latin-1 in Out_IP; characters with no Latin-1 form are stored as
// "?".
TEST_F(Automation_Tab_Test, AddressIsStoredAsLatin1OfAtMostSixteenBytes) {
    const struct {
        QString text;
        const char* stored;
    } cases[] = {
        {QStringLiteral("10.0.0.1"), "10.0.0.1"},
        {QStringLiteral(""), ""},
        {QString::fromUtf8("10.0.0.\xE2\x82\xAC"), "10.0.0.?"}, // no exact form: "?"
        {QStringLiteral("123.123.123.123"), "123.123.123.123"},
    };
    // The last row has 15 characters, which with the terminating zero fills the 16 bytes.
    for (const auto& c : cases) {
        form->LabeledEdit_Out_IP->setText(c.text);
        EXPECT_STREQ(state.Settings.Out_IP, c.stored) << c.text.toStdString();
    }
}

TEST_F(Automation_Tab_Test, ReportFormatIsTheChosenItem) {
    // Qt emits activated only when the user picks an item, not on setCurrentIndex, so the format
    // stays 0.
    form->ComboBox1->setCurrentIndex(1);
    EXPECT_EQ(state.Settings.Report_Format, 0) << "only the operator's choice counts";
    // Emitting activated by hand stands in for the operator's choice, which is what stores the
    // format.
    emit form->ComboBox1->activated(1);
    EXPECT_EQ(state.Settings.Report_Format, 1);
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
}
