/*
 * Drives the receiver's main window through the shared shell fixture and checks what an operator
 * would see and what gets written. Each test builds a fresh form with Make_Form, optionally with a
 * tray, then changes state.Settings or the widgets and reads back controls, menus, the status
 * strip and the settings file. Message boxes are not shown: they are recorded in dialogs, and
 * their replies come from answers. Several tests depend on the form's own ordering: refresh steps
 * before the Save button, questions before closing, and the status texts and marks updated
 * together.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QScreen>
#include <QTextBlock>
#include <filesystem>

#include "app/core/program_flags.h"
#include "app/core/settings_fields.h"
#include "tests/support/file_bytes.h"
#include "tests/support/shell_fixture.h"

namespace {

// Turns a menu's actions into comparable captions, with "-" for a separator and '&' stripped so
// mnemonics do not affect the comparison; leading spaces are kept as they are.
QStringList Captions(const QList<QAction*>& actions) {
    QStringList captions;
    for (const QAction* action : actions)
        captions << (action->isSeparator() ? "-" : QString(action->text()).remove('&'));
    return captions;
}

// The question every exit path asks first; shared so the exit tests agree on the exact wording.
const QString Stop_Question =
    "Stop the receiver? Panels will not be answered until it is started again.";

// The colour in the middle of a mark's dot.
QColor Mark_Colour_Of(const QLabel* mark) {
    const QImage dot = mark->pixmap().toImage();
    // A missing pixmap gives an invalid QColor, so a comparison with a real mark colour fails
    // instead of reading pixels from an empty image.
    return dot.isNull() ? QColor() : dot.pixelColor(dot.rect().center());
}

// The longest values a running receiver shows.
Operator_Values Busiest_Values() {
    // Output_On is true so Waiting shows a count rather than "output off", and the non-zero
    // per-minute counts and Waiting are the values the strip marks as Down.
    return {.Port_Enabled = true,
            .Panels = 10000,
            .Answered_Minute = 99999,
            .Output_On = true,
            .Link_Up = false,
            .Waiting = 65535,
            .Refused_Minute = 99999,
            .Bad_Frames_Minute = 99999,
            .Link_Refused_Minute = 99999,
            .Last_Forwarded = Local_Time{2026, 12, 31, 23, 59, 59, 999}};
}

} // namespace

using Main_Form_Test = Shell_Fixture;

// Widgets are looked up by object name, so every name must match exactly; a missing one is
// reported by name through the streamed message.
TEST_F(Main_Form_Test, ControlsCarryTheirNames) {
    Make_Form();
    const char* names[] = {"PageControl_Receiver",
                           "TabSheet1",
                           "TabSheet_Mon_Software",
                           "CheckBox_DC9_Port_Enable",
                           "LabeledEdit_DC9_Port",
                           "LabeledEdit_DC9_Conn_Timeout",
                           "CheckBox_Time_Synch",
                           "CheckBox_DC9_Refuse_SIA",
                           "RadioButton_DC9_AES_Off",
                           "RadioButton_DC9_AES_128",
                           "RadioButton_DC9_AES_192",
                           "RadioButton_DC9_AES_256",
                           "LabeledEdit_DC9_Encoding_Key",
                           "RadioButton_Aes_Key_Text",
                           "RadioButton_Aes_Key_Hex",
                           "CheckBox_Show_AES_Password",
                           "CheckBox_Mon_Port_Open_Serial",
                           "ComboBox_COM_Nr",
                           "Button_Com_Settings",
                           "CheckBox_Mon_Port_Open_TCP",
                           "RadioButton_Mon_Server",
                           "RadioButton_Mon_Client",
                           "LabeledEdit_Out_IP",
                           "LabeledEdit_Mon_Port",
                           "LabeledEdit_Test_Rec_Nr",
                           "LabeledEdit_Test_Heartbeat_Period",
                           "ComboBox1",
                           "BitBtn_Save",
                           "CheckBox_Start_In_Background",
                           "RichEdit_Log",
                           "StatusBar1",
                           "StatusBar1_Panel0",
                           "StatusBar1_Panel1"};
    for (const char* name : names)
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;

    // Each line edit is paired with its character limit; for example, 5 characters hold any port
    // up to 65535 and 15 hold a dotted address such as 255.255.255.255.
    const struct {
        QLineEdit* edit;
        int max_length;
    } edits[] = {{form->LabeledEdit_DC9_Port, 5},    {form->LabeledEdit_DC9_Conn_Timeout, 3},
                 {form->LabeledEdit_Out_IP, 15},     {form->LabeledEdit_Mon_Port, 5},
                 {form->LabeledEdit_Test_Rec_Nr, 6}, {form->LabeledEdit_Test_Heartbeat_Period, 3}};
    for (const auto& e : edits)
        EXPECT_EQ(e.edit->maxLength(), e.max_length) << e.edit->objectName().toStdString();
    // The encoding key starts hidden and is read as text until the operator picks hex.
    EXPECT_EQ(form->LabeledEdit_DC9_Encoding_Key->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(form->RadioButton_Aes_Key_Text->isChecked());
    EXPECT_EQ(form->ComboBox_COM_Nr->currentText(), "COM1");
    EXPECT_EQ(form->ComboBox1->count(), 2);
    EXPECT_EQ(form->ComboBox1->itemText(1), "SG MLR2000");
    EXPECT_EQ(form->StatusBar1_Panel0->text(), "Receiver port closed.");
    EXPECT_EQ(form->windowTitle(), "Zelvan SIA-IP Receiver");
    EXPECT_EQ(form->LabeledEdit_Test_Heartbeat_Period->toolTip(),
              "Enter 0 to disable the Heartbeat Signal");
    EXPECT_EQ(form->BitBtn_Save->toolTip(), "Save current settings");
}

// The form is built once with a tray and once without, because the menu bar differs between the
// two.
TEST_F(Main_Form_Test, MenuBarAndTrayMenu) {
    for (const bool tray : {true, false}) {
        Make_Form(tray);
        QStringList expected = {"Events", "System Log", "Virtual Serial Ports", "Data Log",
                                "About",  "-",          "    Object List"};
        // Without a tray the menu bar is the only place to exit, so "Exit" is added there; with a
        // tray it lives in the tray popup.
        if (!tray) expected << "Exit";
        EXPECT_EQ(Captions(form->menuBar()->actions()), expected) << "tray " << tray;
        // The data-log item stays hidden until the reveal keys are typed into the log box.
        EXPECT_FALSE(form->Meniu_Log->isVisible());
        EXPECT_TRUE(form->ObjectList1->font().bold());
        EXPECT_EQ(form->findChild<QAction*>("Meniu_Events"), form->Meniu_Events);
        EXPECT_EQ(Captions(form->PopupMenu_Tray->actions()),
                  (QStringList{"Open SIA-IP Receiver", "-", "Exit"}));
        // Checked on the raw text, since Captions strips the '&' that marks a mnemonic.
        for (const QAction* action : form->menuBar()->actions())
            EXPECT_TRUE(action->isSeparator() || action->text().contains('&'))
                << "a mnemonic on " << action->text().toStdString();
        EXPECT_NE(dynamic_cast<QProxyStyle*>(form->menuBar()->style()), nullptr)
            << "hovered and keyboard-selected items are marked";
    }
}

TEST_F(Main_Form_Test, StatusBarShowsPortMarksAndLostObjects) {
    Make_Form();
    EXPECT_EQ(form->StatusBar1_Lost->text(), "Lost objects: 0");
    // A non-zero count turns the lost-objects text red.
    form->Set_Lost_Objects(3);
    EXPECT_EQ(form->StatusBar1_Lost->text(), "Lost objects: 3");
    EXPECT_EQ(form->StatusBar1_Lost->palette().color(QPalette::WindowText), QColor(Qt::red));
    using Mark = TMain_Form::Port_Mark;
    // Each mark must produce a pixmap whose centre pixel is the colour Mark_Colour gives; ASSERT
    // stops the loop if a mark leaves no pixmap at all.
    for (const Mark mark : {Mark::Up, Mark::Down, Mark::Off}) {
        form->Set_Status_Mark(1, mark);
        const QImage dot = form->StatusBar1_Mark1->pixmap().toImage();
        ASSERT_FALSE(dot.isNull());
        EXPECT_EQ(dot.pixelColor(dot.rect().center()), TMain_Form::Mark_Colour(mark));
    }
    // Changing a mark only swaps the dot; the panel text set at start is left alone.
    EXPECT_EQ(form->StatusBar1_Panel0->text(), "Receiver port closed.") << "the texts stay";
}

// The Save button is enabled only while the settings differ from the file.
TEST_F(Main_Form_Test, SaveButtonFollowsTheDifferenceToTheFile) {
    Make_Form();
    form->Update_Save_Button();
    EXPECT_FALSE(form->BitBtn_Save->isEnabled());

    state.Settings.DC9_Port = 7778;
    Update_Save_Button();
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
    // Disabling the button again shows that it compares values with the file, not a flag that
    // stays set after any edit.
    state.Settings.DC9_Port = 7777; // the old value typed back
    Update_Save_Button();
    EXPECT_FALSE(form->BitBtn_Save->isEnabled());

    // Clicking the box writes straight into state.Settings and refreshes the button without asking
    // anything, hence no dialogs.
    form->CheckBox_Start_In_Background->click();
    EXPECT_EQ(state.Settings.Start_In_Background, 1);
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
    form->CheckBox_Start_In_Background->click();
    EXPECT_EQ(state.Settings.Start_In_Background, 0);
    EXPECT_FALSE(form->BitBtn_Save->isEnabled());
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Main_Form_Test, SaveAsksThenWritesTheRecord) {
    Make_Form();
    const auto before = Read_Bytes(state.Settings_Path);
    state.Settings.Test_Rec_Nr = Receiver_Number_Of(300);
    Update_Save_Button();

    // A "No" reply leaves the file byte for byte as before and keeps the button enabled, since the
    // difference is still there.
    answers = {false};
    form->BitBtn_Save->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Caption, "Zelvan SIA-IP Receiver");
    EXPECT_EQ(dialogs[0].Text, "Save current settings?");
    EXPECT_EQ(dialogs[0].Icon, QMessageBox::Question);
    EXPECT_EQ(dialogs[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Read_Bytes(state.Settings_Path), before);
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());

    // After "Yes" the whole record is rewritten; the signed byte expected at offset 54 is 44,
    // which is 300 minus 256, and the button goes off because the file now matches.
    answers = {true};
    form->BitBtn_Save->click();
    const auto after = Read_Bytes(state.Settings_Path);
    ASSERT_EQ(after.size(), 256u);
    EXPECT_EQ(static_cast<int8_t>(after[54]), 44);
    EXPECT_FALSE(form->BitBtn_Save->isEnabled());
}

TEST_F(Main_Form_Test, SaveWithTheFileDeletedWritesNothing) {
    Make_Form();
    // With the file gone, saving must not create it; only the question is recorded and the button
    // stays on because nothing was stored.
    std::filesystem::remove(state.Settings_Path);
    state.Settings.DC9_Port = 1;
    answers = {true};
    form->BitBtn_Save->click();
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(state.Settings_Path));
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
}

// Switching to a tab refreshes its controls from state.Settings, runs the added part steps, then
// asks for the COM ports, and only then updates the Save button.
TEST_F(Main_Form_Test, TabRefreshShowsSettingsRunsThePartsStepsThenTheSaveButton) {
    Make_Form();
    std::vector<std::string> order;
    form->Add_Refresh_Mon_Out_Step([&] {
        order.push_back("part step");
        // Since the button is updated after this step, the change it makes is what enables the
        // button checked below.
        state.Settings.Time_Synch = 1; // a change the Save button must then show
    });
    form->Com_Ports_Available = [&] { order.push_back("ports"); };
    state.Settings.Test_Rec_Nr = Receiver_Number_Of(200);
    Store_Out_IP(state.Settings, "10.9.8.7");
    state.Settings.Mon_Port = 4321;
    state.Settings.Mon_Server = 0;
    state.Settings.Report_Format = 1;
    state.Settings.Test_Heartbeat_Period = 0;

    form->PageControl_Receiver->setCurrentIndex(1);
    // 200 is shown as -56, that is 200 minus 256, so the receiver number is expected to be shown
    // as a signed 8-bit value.
    EXPECT_EQ(form->LabeledEdit_Test_Rec_Nr->text(), "-56");
    EXPECT_EQ(form->LabeledEdit_Out_IP->text(), "10.9.8.7");
    EXPECT_EQ(form->LabeledEdit_Mon_Port->text(), "4321");
    EXPECT_EQ(form->LabeledEdit_Test_Heartbeat_Period->text(), "0");
    // Mon_Server 0 selects the client button, and Report_Format 1 selects the combo's second
    // entry.
    EXPECT_TRUE(form->RadioButton_Mon_Client->isChecked());
    EXPECT_EQ(form->ComboBox1->currentIndex(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"part step", "ports"}));
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());

    state.Settings.DC9_Port = 1234;
    state.Settings.DC9_Conn_Timeout = 0;
    state.Settings.DC9_AES_Mode = 2;
    state.Settings.DC9_Port_Enable = 1;
    form->PageControl_Receiver->setCurrentIndex(0);
    EXPECT_EQ(form->LabeledEdit_DC9_Port->text(), "1234");
    EXPECT_EQ(form->LabeledEdit_DC9_Conn_Timeout->text(), "0");
    // DC9_AES_Mode 2 picks the third encryption button, counting Off as 0.
    EXPECT_TRUE(form->RadioButton_DC9_AES_192->isChecked());
    EXPECT_TRUE(form->CheckBox_DC9_Port_Enable->isChecked());
    // Time_Synch was set by the part step during the earlier refresh and is now shown on the first
    // tab.
    EXPECT_TRUE(form->CheckBox_Time_Synch->isChecked());
}

TEST_F(Main_Form_Test, CloseGoesToTheTrayAndOnlyExitEnds) {
    // With a tray, closing hides the window instead of ending the program.
    Make_Form(true);
    int closes = 0;
    form->FormClose = [&] { ++closes; };
    QWidget other_window;
    other_window.show();
    // Windows registered here are hidden together with the form.
    form->Hide_On_Close(&other_window);
    form->show();
    state.Settings.DC9_Port = 1; // unsaved

    // close() returns false because the close is refused; the unsaved change still raises the save
    // question once.
    EXPECT_FALSE(form->close());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Text, "Save current settings?");
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(form->TrayIcon1->isVisible());
    EXPECT_FALSE(other_window.isVisible());
    // Hiding to the tray does not run FormClose.
    EXPECT_EQ(closes, 0);

    // Clicking the tray icon restores the window and hides the icon again.
    form->TrayIcon1Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->TrayIcon1->isVisible());

    answers = {true}; // stop the receiver
    // Exit asks to stop the receiver first, then asks about the still-unsaved settings again, and
    // only then runs FormClose and requests the exit.
    form->Pop_Exit->trigger();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[1].Text, Stop_Question);
    EXPECT_EQ(dialogs[2].Text, "Save current settings?") << "unsaved settings are asked again";
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(Exit_Requested);
}

TEST_F(Main_Form_Test, ExitAsksToStopAndNoKeepsTheProgramRunning) {
    Make_Form(true);
    int closes = 0;
    form->FormClose = [&] { ++closes; };
    form->show();
    // No reply is queued, and the test counts on the stop question then being refused, matching
    // its No default.
    form->Pop_Exit->trigger(); // answered "No"
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Caption, "Zelvan SIA-IP Receiver");
    EXPECT_EQ(dialogs[0].Text, Stop_Question);
    EXPECT_EQ(dialogs[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(dialogs[0].Default, QMessageBox::No);
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(Exit_Requested);
    // A refused exit leaves the window up and the tray icon hidden.
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
}

TEST_F(Main_Form_Test, ExitWithoutChangesAsksOnlyToStop) {
    Make_Form(true);
    int closes = 0;
    form->FormClose = [&] { ++closes; };
    form->show();
    answers = {true};
    // Without unsaved changes only the stop question is asked, and the Save button is still off
    // afterwards.
    form->Pop_Exit->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Text, Stop_Question);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(form->BitBtn_Save->isEnabled());
}

TEST_F(Main_Form_Test, TerminationEndsWithoutTheSettingsQuestion) {
    Make_Form(true);
    int closes = 0;
    form->FormClose = [&] { ++closes; };
    const auto before = Read_Bytes(state.Settings_Path);
    state.Settings.DC9_Port = 1;
    // Called with false, the program ends with no questions at all, and the unsaved DC9_Port
    // change never reaches the file.
    form->Exit_Program(false);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(Read_Bytes(state.Settings_Path), before);
}

TEST_F(Main_Form_Test, WithoutATrayCloseMinimises) {
    Make_Form(false);
    int closes = 0;
    form->FormClose = [&] { ++closes; };
    form->show();
    // Without a tray there is nothing to restore from, so closing minimises and leaves the window
    // visible.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
    answers = {true};
    form->Pop_Exit->trigger(); // the menu bar's "Exit"
    EXPECT_EQ(closes, 1);
}

TEST_F(Main_Form_Test, BackgroundStart) {
    // The setting is read when the form is built, so it is set before Make_Form.
    state.Settings.Start_In_Background = 1;
    Make_Form(true);
    form->Show_At_Start();
    EXPECT_TRUE(form->CheckBox_Start_In_Background->isChecked());
    // In background mode with a tray the window stays hidden and only the tray icon is shown.
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->TrayIcon1->isVisible());

    // Without a tray a background start falls back to a minimised, visible window.
    Make_Form(false);
    form->Show_At_Start();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());

    state.Settings.Start_In_Background = 0;
    Make_Form(true);
    form->Show_At_Start();
    EXPECT_FALSE(form->CheckBox_Start_In_Background->isChecked());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->TrayIcon1->isVisible());
}

// Headless the window is never drawn, in either start mode; the box still shows the setting.
TEST_F(Main_Form_Test, HeadlessStartShowsNothing) {
    Headless = true;
    for (uint8_t background : {0, 1}) {
        state.Settings.Start_In_Background = background;
        Make_Form(true);
        form->Show_At_Start();
        EXPECT_EQ(form->CheckBox_Start_In_Background->isChecked(), background == 1);
        EXPECT_FALSE(form->isVisible());
        // Not minimised either, so no taskbar entry stands in for the hidden window.
        EXPECT_FALSE(form->isMinimized());
        EXPECT_FALSE(form->TrayIcon1->isVisible());
    }
    Headless = false;
}

TEST_F(Main_Form_Test, HoverHintMatchesTheBox) {
    Make_Form();
    QCheckBox* box = form->CheckBox_Start_In_Background;
    // Sends a synthetic mouse move over the box and reads the tooltip afterwards, since the hint
    // is updated when the box is hovered.
    const auto hover = [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        return box->toolTip();
    };
    EXPECT_EQ(hover(), "The application will start in windowed mode");
    // Checking the box changes the hint that the next hover shows.
    box->setChecked(true);
    EXPECT_EQ(hover(), "The application will start in background mode");
}

TEST_F(Main_Form_Test, TabCaptionsNavyActiveBold) {
    for (const int index : {0, 1}) {
        // Tab_Caption_Of is static, so no form is needed; both tabs share the navy colour and the
        // 12-pixel size, and only the active one is bold.
        const auto active = TMain_Form::Tab_Caption_Of(index, true);
        const auto other = TMain_Form::Tab_Caption_Of(index, false);
        EXPECT_TRUE(active.Font.bold());
        EXPECT_FALSE(other.Font.bold());
        EXPECT_EQ(active.Font.pixelSize(), 12);
        EXPECT_EQ(active.Colour, QColor(0, 0, 128));
        EXPECT_EQ(other.Colour, QColor(0, 0, 128));
    }
    EXPECT_EQ(TMain_Form::Tab_Caption_Of(0, true).Text, "DC-09 Receiver");
    EXPECT_EQ(TMain_Form::Tab_Caption_Of(1, false).Text, "Automation Software Interface");
}

TEST_F(Main_Form_Test, LogBoxNewestFirstInColourAndTrimmed) {
    Make_Form();
    // New lines go on top, so the later line comes first in the text.
    form->Add_Log_Line("older", Log_Colour::Black);
    form->Add_Log_Line("newer", Log_Colour::Red);
    QTextDocument* document = form->RichEdit_Log->document();
    EXPECT_EQ(document->toPlainText(), "newer\nolder");
    const auto colour_of = [&](int block) {
        QTextCursor cursor(document->findBlockByNumber(block));
        // The format at a block's start is that of the text before it, so the cursor moves one
        // character in to read the line's own colour.
        cursor.movePosition(QTextCursor::NextCharacter);
        return cursor.charFormat().foreground().color();
    };
    EXPECT_EQ(colour_of(0), QColor(Qt::red));
    EXPECT_EQ(colour_of(1), QColor(Qt::black));
    // The caret is kept at the top, where the newest line is.
    EXPECT_EQ(form->RichEdit_Log->textCursor().position(), 0);

    // Adding Log_Box_Lines more lines on top of the two gives Log_Box_Lines plus 2; the box keeps
    // Log_Box_Lines and drops the two oldest, "older" and "newer".
    for (int i = 0; i < TMain_Form::Log_Box_Lines; ++i)
        form->Add_Log_Line(QString::number(i), Log_Colour::Black);
    EXPECT_EQ(document->blockCount(), TMain_Form::Log_Box_Lines);
    EXPECT_EQ(document->firstBlock().text(), QString::number(TMain_Form::Log_Box_Lines - 1));
    EXPECT_EQ(document->lastBlock().text(), "0") << "both earlier lines were dropped";
}

TEST_F(Main_Form_Test, RevealTextShowsTheDataLogOnlyAsTheFirstKeys) {
    Make_Form();
    // Typed as the first keys into the log box, the reveal text shows the data-log item and beeps
    // once.
    QTest::keyClicks(form->RichEdit_Log, "sialog");
    EXPECT_TRUE(form->Meniu_Log->isVisible());
    EXPECT_EQ(beeps, 1);
    // Only the first keys count, so typing it again neither beeps nor changes anything.
    QTest::keyClicks(form->RichEdit_Log, "sialog"); // keys 7-12: nothing more
    EXPECT_EQ(beeps, 1);

    Make_Form();
    // beeps carries over into the new form, so the 1 still expected means the prefixed text gave
    // no new beep and revealed nothing.
    QTest::keyClicks(form->RichEdit_Log, "xxsialog");
    EXPECT_FALSE(form->Meniu_Log->isVisible());
    EXPECT_EQ(beeps, 1);
}

TEST_F(Main_Form_Test, EveryStatusTextFitsItsLabelOnAnEightHundredBySixHundredScreen) {
    Make_Form();
    // The checks are meaningful only on a screen of at least 800 by 600, so a smaller one stops
    // the test.
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    ASSERT_GE(screen.width(), 800);
    ASSERT_GE(screen.height(), 600);
    form->show();
    const struct {
        int panel;
        const char* text;
    } longest[] = {
        {0, "Receiver port is open (TCP and UDP).  Connections: 10000"},
        {0, "Receiver port is open.  Connections: 10000"},
        {1, "Automation software server: not connected."},
        {1, "Automation software port is open. Listenning..."},
        {2, "Event store cannot write: panels are not acknowledged."},
        {2, "Event store full: panels are not acknowledged."},
    };
    const std::vector<Status_Label*> labels = {
        form->Status_Panels,     form->Status_Answered,     form->Status_Refused,
        form->Status_Store,      form->Status_Waiting,      form->Status_Forwarded,
        form->StatusBar1_Lost,   form->Status_Bad_Frames,   form->Status_Link_Refused,
        form->StatusBar1_Panel0, form->StatusBar1_Panel1,   form->StatusBar1_Panel2};
    // The lost-objects count is set to its widest value before the sizes are measured.
    form->Set_Lost_Objects(10000);
    // The busiest values, and the states without a count ("port closed", "none yet"); each with
    // the port and the link at their longest together, and the store's warning.
    for (const Operator_Values& values : {Busiest_Values(), Operator_Values{}}) {
        form->Show_Operator_Values(values);
        for (const auto& status : longest) {
            // Panels 0 and 1 are first set to their longest texts, so every case also has both at
            // their widest at once, and the case's own text then replaces one of them.
            form->Set_Status_Panel(0, longest[0].text);
            form->Set_Status_Panel(1, longest[2].text);
            form->Set_Status_Panel(status.panel, status.text);
            // Lets the layout settle before the geometry is read.
            QCoreApplication::processEvents();
            // Room left for a window manager's title bar.
            EXPECT_LE(form->frameGeometry().width(), 800);
            // 560 of the 600 pixels leave 40 for the window manager's title bar.
            EXPECT_LE(form->frameGeometry().height(), 560) << form->frameGeometry().height();
            for (const Status_Label* label : labels) {
                if (label->isHidden()) continue; // the store's panel while all is well
                const QString shown = label->Shown_Text();
                const std::string name = label->objectName().toStdString();
                EXPECT_FALSE(shown.isEmpty()) << name;
                // A label shows either its long text or its short text, never a cut-off mixture.
                EXPECT_TRUE(shown == label->text() || shown == label->Short_Text()) << name;
                EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(shown),
                          label->contentsRect().width())
                    << name << ": \"" << shown.toStdString() << "\" is cut with "
                    << status.text;
                EXPECT_EQ(label->toolTip(), label->text()) << "the long form is the tooltip";
                // The label's right edge, mapped into the form, must not pass the form's width.
                EXPECT_LE(label->mapTo(form.get(), QPoint(label->width(), 0)).x(), form->width())
                    << name << " runs off the window";
            }
            EXPECT_EQ(form->StatusBar1_Panel0->text(),
                      status.panel == 0 ? status.text : longest[0].text)
                << "the texts stay";
        }
    }
    // The last text set on panel 2 was the "store full" warning, so the store fields end on it in
    // both the short and the long form.
    EXPECT_EQ(form->StatusBar1_Panel2->Short_Text(), "Store full");
    EXPECT_EQ(form->Status_Store->text(), "Event store: full, panels are not acknowledged");
}

TEST_F(Main_Form_Test, StatusLabelShowsTheLongFormWhereItFits) {
    // A free-standing label, not part of the form, so only its own width decides which text is
    // shown.
    Status_Label label;
    label.Set_Texts("Receiver port is open (TCP and UDP).  Connections: 10000",
                    "Port open (TCP+UDP) \u00b7 10000 panels");
    const QFontMetrics metrics(label.font());
    // Ten pixels more than the long text leaves room for it, so the long form is shown.
    label.resize(metrics.horizontalAdvance(label.text()) + 10, 20);
    EXPECT_EQ(label.Shown_Text(), label.text());
    // Two pixels more than the short text is too narrow for the long one, so the short form is
    // chosen.
    label.resize(metrics.horizontalAdvance(label.Short_Text()) + 2, 20);
    EXPECT_EQ(label.Shown_Text(), label.Short_Text());
    // The minimum size hint lies between the two widths, which lets a layout shrink the label down
    // to the short text.
    EXPECT_LT(label.minimumSizeHint().width(), metrics.horizontalAdvance(label.text()))
        << "the layout may give it only the short form's room";
    EXPECT_GE(label.minimumSizeHint().width(), metrics.horizontalAdvance(label.Short_Text()));
}

TEST_F(Main_Form_Test, StatusStripTextsAndMarksFollowTheValues) {
    Make_Form();
    using Mark = TMain_Form::Port_Mark;
    // Marks are reached through Mark_Of from the field they belong to, then read by their centre
    // colour.
    const auto mark_of = [&](const QLabel* field) { return Mark_Colour_Of(form->Mark_Of(field)); };
    // At start: nothing connected, nothing forwarded, the store durable.
    EXPECT_EQ(form->Status_Panels->text(), "Panels connected: port closed");
    EXPECT_EQ(mark_of(form->Status_Panels), TMain_Form::Mark_Colour(Mark::Off));
    EXPECT_EQ(form->Status_Forwarded->text(), "Last event forwarded: none yet");
    EXPECT_EQ(form->Status_Waiting->text(),
              "Events waiting for the automation software: output off");
    EXPECT_EQ(form->Status_Store->text(), "Event store: writes durable");
    EXPECT_EQ(mark_of(form->Status_Store), TMain_Form::Mark_Colour(Mark::Up));
    EXPECT_EQ(mark_of(form->StatusBar1_Lost), TMain_Form::Mark_Colour(Mark::Up));

    // Each field shows its long text, uses it as the tooltip and gets Up or Down from its value;
    // the forwarded time is shown to the second, without the milliseconds.
    form->Show_Operator_Values(Busiest_Values());
    const struct {
        const Status_Label* field;
        const char* text;
        Mark mark;
    } shown[] = {
        {form->Status_Panels, "Panels connected: 10000", Mark::Up},
        {form->Status_Answered, "Frames answered in the last minute: 99999", Mark::Up},
        {form->Status_Waiting, "Events waiting for the automation software: 65535", Mark::Down},
        {form->Status_Forwarded, "Last event forwarded: 2026-12-31 23:59:59", Mark::Up},
        {form->Status_Refused,
         "Panel connections refused (all slots in use or too many from one address) in the last "
         "minute: 99999",
         Mark::Down},
        {form->Status_Link_Refused, "Automation connections refused in the last minute: 99999",
         Mark::Down},
    };
    for (const auto& field : shown) {
        EXPECT_EQ(field.field->text(), field.text);
        EXPECT_EQ(field.field->toolTip(), field.text);
        EXPECT_EQ(mark_of(field.field), TMain_Form::Mark_Colour(field.mark)) << field.text;
    }
    EXPECT_TRUE(form->Status_Bad_Frames->text().endsWith("in the last minute: 99999"));
    EXPECT_EQ(form->Status_Bad_Frames->Short_Text(), "Bad frames/min: 99999");
    EXPECT_EQ(mark_of(form->Status_Bad_Frames), TMain_Form::Mark_Colour(Mark::Down));
    EXPECT_EQ(form->Status_Answered->Short_Text(), "Answered/min: 99999");

    // Quiet again: the counts of the last minute back to green, nothing waiting.
    Operator_Values quiet = Busiest_Values();
    // Zeroing the per-minute counts and Waiting turns each of those marks back to Up.
    quiet.Refused_Minute = quiet.Bad_Frames_Minute = quiet.Link_Refused_Minute = quiet.Waiting = 0;
    form->Show_Operator_Values(quiet);
    for (const Status_Label* field :
         {form->Status_Refused, form->Status_Bad_Frames, form->Status_Link_Refused,
          form->Status_Waiting})
        EXPECT_EQ(mark_of(field), TMain_Form::Mark_Colour(Mark::Up))
            << field->objectName().toStdString();

    // The store's state follows the status bar's store panel, and back.
    form->Set_Status_Panel(2, "Event store cannot write: panels are not acknowledged.");
    EXPECT_EQ(form->Status_Store->Short_Text(), "Store: failing");
    EXPECT_EQ(mark_of(form->Status_Store), TMain_Form::Mark_Colour(Mark::Down));
    form->Set_Status_Panel(2, "Event store full: panels are not acknowledged.");
    EXPECT_EQ(form->Status_Store->Short_Text(), "Store: full");
    form->Set_Status_Panel(2, "");
    EXPECT_EQ(form->Status_Store->Short_Text(), "Store: durable");
    EXPECT_EQ(mark_of(form->Status_Store), TMain_Form::Mark_Colour(Mark::Up));

    // Any lost object marks the field Down, and zero marks it Up again.
    form->Set_Lost_Objects(2);
    EXPECT_EQ(mark_of(form->StatusBar1_Lost), TMain_Form::Mark_Colour(Mark::Down));
    form->Set_Lost_Objects(0);
    EXPECT_EQ(mark_of(form->StatusBar1_Lost), TMain_Form::Mark_Colour(Mark::Up));
}

TEST_F(Main_Form_Test, UnseenErrorsCountInTheSystemLogItem) {
    Make_Form();
    // The shortcut is saved to show that rewriting the caption leaves it unchanged.
    const QKeySequence shortcut = form->ViewSystemLogs1->shortcut();
    EXPECT_EQ(form->ViewSystemLogs1->text(), "&System Log");
    // Only red lines count as errors, so a black notice leaves the count at zero.
    form->Add_Log_Line("a notice", Log_Colour::Black);
    EXPECT_EQ(form->Unseen_Errors(), 0);
    for (int k = 1; k <= 3; ++k) {
        form->Add_Log_Line("an error", Log_Colour::Red);
        EXPECT_EQ(form->Unseen_Errors(), k);
    }
    // The count is appended to the caption in parentheses, keeping the mnemonic.
    EXPECT_EQ(form->ViewSystemLogs1->text(), "&System Log (3)");
    EXPECT_EQ(form->ViewSystemLogs1->shortcut(), shortcut);
    // Marking the log as seen clears the count and restores the plain caption.
    form->System_Log_Seen();
    EXPECT_EQ(form->Unseen_Errors(), 0);
    EXPECT_EQ(form->ViewSystemLogs1->text(), "&System Log");
}
