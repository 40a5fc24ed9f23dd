// The "DC-09 Receiver" tab and the receiver port in the main window, on the offscreen
// platform: the tab's handlers and refresh, key entry, Timer_DC9's ticks with a real port and
// real panel connections on 127.0.0.1.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "app/core/settings_fields.h"
#include "platform/open_file_limit.h"
#include "program/receiver_part.h"
#include "receiver/core/frame_stream.h"
#include "receiver/dc09_receiver_port.h"
#include "store/core/data_file.h"
#include "store/core/event_ring.h"
#include "store/core/object_table.h"
#include "tests/support/free_port.h"
#include "tests/support/shell_fixture.h"
#include "tools/common/dc09_frame.h"
#include "tools/common/panel_link.h"

namespace {

using namespace std::chrono_literals;

// The complete link-test frame every test here sends. Comparing its answer byte for byte checks
// both the ACK token and the sequence 0001 that the receiver echoes back.
const std::string Link_Test = "\nE25E0015\"NULL\"0001R1L1#1234[]\r";

// Receiver_Tab_Test builds on Shell_Fixture's state and form. It loads the event ring and the
// object table from their paths before any form exists, so the receiver part created later finds
// both in the state.
struct Receiver_Tab_Test : Shell_Fixture {
    // Kept in the fixture rather than in a test so that it lasts as long as the form that
    // Make_Receiver_Form builds with it.
    Receiver_Counters counters;
    // Stays null until Make_Receiver_Form looks it up by object name, so every test that ticks or
    // inspects the port calls Make_Receiver_Form first.
    DC9_Receiver_Port* port = nullptr;

    void SetUp() override {
        Shell_Fixture::SetUp();
        // Without this, a tick could add the start announcement lines to the top of the log, and
        // tests that read Log_Texts().front() or fixed positions would see those lines instead of
        // their own.
        state.Startup_Announced = true; // tests of the announcement reset it
        state.Ring = std::make_unique<Event_Ring>();
        // The load's message is kept in the state; the announcement on the first tick logs it, as
        // AnnouncementOnTheFirstTickWithTheLogBoxOnScreen shows with its own text.
        state.Ring_File_Message = Load_Event_Ring(state.Ring_Path, *state.Ring);
        state.Objects = std::make_unique<Object_Table>();
        state.Object_File_Message = Load_Object_Table(state.Object_Path, *state.Objects);
    }

    void TearDown() override {
        // The form, with the port inside it, is destroyed before Shell_Fixture::TearDown runs, so
        // it goes while the state it was built on is still there.
        form.reset();
        Shell_Fixture::TearDown();
    }

    // The order is needed: Make_Form creates the window, Receiver_Part adds the receiver tab and
    // the port object to it, the lookup finds that port, and the refresh fills the tab's controls
    // from the current settings.
    void Make_Receiver_Form() {
        Make_Form();
        Receiver_Part(counters).Create(*form, state);
        port = form->findChild<DC9_Receiver_Port*>("DC9_Receiver_Port");
        ASSERT_NE(port, nullptr);
        form->Refresh_ReceiverExecute();
    }

    QLineEdit* Key_Field() { return form->LabeledEdit_DC9_Encoding_Key; }

    // Copies all 32 key bytes whatever the AES mode is. The key-size tests compare whole arrays
    // through it, which shows that bytes beyond the chosen key length are kept.
    std::array<uint8_t, 32> Key() {
        std::array<uint8_t, 32> key;
        std::memcpy(key.data(), state.Settings.DC9_Encoding_Key, 32);
        return key;
    }

    // The log box keeps its newest line first, so index 0 of this list is the latest entry.
    QStringList Log_Box() { return form->RichEdit_Log->toPlainText().split('\n'); }

    // Log lines (newest first) without their date and time.
    QStringList Log_Texts() {
        // Cuts each line at its first double space, the gap between the stamp and the text. For
        // example, "<stamp>  Port 8080 is open." gives "Port 8080 is open.". Lines with no double
        // space, such as empty ones, are left out.
        QStringList texts;
        for (const QString& line : Log_Box()) {
            const qsizetype at = line.indexOf("  ");
            if (at >= 0) texts << line.mid(at + 2);
        }
        return texts;
    }

    // These are the controls that must be disabled while the port is meant to be open. The enable
    // box is not in the list because it has to stay clickable so the port can be closed again.
    std::vector<QWidget*> Receiver_Settings() {
        return {form->LabeledEdit_DC9_Port,         form->LabeledEdit_DC9_Conn_Timeout,
                form->LabeledEdit_DC9_Encoding_Key, form->RadioButton_DC9_AES_Off,
                form->RadioButton_DC9_AES_128,      form->RadioButton_DC9_AES_192,
                form->RadioButton_DC9_AES_256,      form->RadioButton_Aes_Key_Text,
                form->RadioButton_Aes_Key_Hex,      form->CheckBox_Show_AES_Password,
                form->CheckBox_Time_Synch,          form->CheckBox_DC9_Refuse_SIA};
    }

    // Opens the receiver port on a free port by a tick.
    uint16_t Open_Port() {
        // Writing to state.Settings alone would not reach the port, because the port reads the
        // published copy; that is why the settings are published before the tick. A single tick
        // then opens the port.
        const uint16_t number = Free_Port();
        state.Settings.DC9_Port = number;
        state.Settings.DC9_Port_Enable = 1;
        state.Published.Publish(state.Settings); // what the receiver reads
        port->Timer_DC9Timer();
        EXPECT_TRUE(port->ServerSocket_DC9->isListening());
        return number;
    }

    // Waits until the port has counted the connection. A tick made later then acts on a connection
    // the port already holds, not on one still waiting in the listen backlog.
    Panel_Link Connect(uint16_t number) {
        Panel_Link link;
        EXPECT_EQ(link.Connect("127.0.0.1", number, 10s), "");
        EXPECT_TRUE(Process_Events_Until([&] { return port->Active_Connections() > 0; }));
        return link;
    }

    std::string Exchange(Panel_Link& link, const std::string& frame) {
        EXPECT_TRUE(link.Send(frame));
        return Next_Answer(link);
    }

    // One answer, no more: the condition is asked once more after it held.
    std::string Next_Answer(Panel_Link& link) {
        // Because Process_Events_Until asks the condition once more after it held, the
        // !answer.empty() test comes first; without it, that extra call would read and overwrite a
        // second answer that belongs to the next call.
        std::string answer;
        Process_Events_Until([&] {
            return !answer.empty() ||
                   link.Read_Answer(answer, 0ms) == Panel_Link::Read_Result::Answer;
        });
        return answer;
    }

    bool Closed_By_Receiver(Panel_Link& link) {
        // Pending Qt events are processed once before the wait of up to 2 s, in which the panel's
        // end is checked for the close the port made.
        QCoreApplication::processEvents();
        return link.Wait_Closed(2s);
    }

    // The data log on screen: it shows each read, so a test sees when the port has read bytes.
    void Show_Data_Log() {
        // Read_By_The_Port depends on this. ReceivedDataGoesToTheOpenDataLog shows that the data
        // log stays empty while its window is not shown.
        Make_Log_Windows();
        Form_Log_Test->show();
    }

    bool Read_By_The_Port(const std::string& bytes) {
        // Becomes true once the given bytes appear anywhere in the data log's text. A test uses it
        // to know that the port has read a send before it checks countdowns or log lines.
        return Process_Events_Until([&] {
            return Form_Log_Test->Memo_Log_Test->toPlainText().contains(
                QString::fromStdString(bytes));
        });
    }

    long Unrecognised_Lines() {
        // The pattern is anchored at both ends, so only the plain report line counts. A line that
        // merely contains the phrase, such as a count line, is not counted.
        return Log_Texts()
            .filter(QRegularExpression("^Unrecognised data received from IP: 127\\.0\\.0\\.1, "
                                       "port: \\d+$"))
            .size();
    }
};

TEST_F(Receiver_Tab_Test, SettingsAreLockedWhileThePortIsMeantToBeOpen) {
    Make_Receiver_Form();
    // Before the enable box is clicked, every setting control starts enabled.
    for (QWidget* control : Receiver_Settings())
        EXPECT_TRUE(control->isEnabled());
    // A click both sets DC9_Port_Enable and locks the controls; a second click clears the setting
    // and unlocks them.
    form->CheckBox_DC9_Port_Enable->click();
    EXPECT_EQ(state.Settings.DC9_Port_Enable, 1);
    for (QWidget* control : Receiver_Settings())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(form->CheckBox_DC9_Port_Enable->isEnabled());
    form->CheckBox_DC9_Port_Enable->click();
    EXPECT_EQ(state.Settings.DC9_Port_Enable, 0);
    for (QWidget* control : Receiver_Settings())
        EXPECT_TRUE(control->isEnabled());
}

TEST_F(Receiver_Tab_Test, OpenClickEndsAPendingRetryWait) {
    Make_Receiver_Form();
    // Sets the long wait that a failed open leaves. The click must bring the interval back to 1000
    // so that the next tick comes within a second.
    port->Timer_DC9->setInterval(10000);
    form->CheckBox_DC9_Port_Enable->click();
    EXPECT_EQ(port->Timer_DC9->interval(), 1000);
}

TEST_F(Receiver_Tab_Test, NumericEditsStoreWholeNumbersOnly) {
    Make_Receiver_Form();
    // setText drives the same handler that typing does, and the setting takes the number at once.
    form->LabeledEdit_DC9_Port->setText("8080");
    EXPECT_EQ(int32_t{state.Settings.DC9_Port}, 8080);
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
    // An empty text and text that is not a number both leave the stored value unchanged, so 8080
    // holds until "7777" is typed.
    form->LabeledEdit_DC9_Port->setText("");
    EXPECT_EQ(int32_t{state.Settings.DC9_Port}, 8080) << "an empty text leaves the setting";
    form->LabeledEdit_DC9_Port->setText("80a");
    EXPECT_EQ(int32_t{state.Settings.DC9_Port}, 8080) << "not a number";
    form->LabeledEdit_DC9_Port->setText("7777");
    EXPECT_FALSE(form->BitBtn_Save->isEnabled()) << "typed back to the saved value";
    form->LabeledEdit_DC9_Conn_Timeout->setText("120");
    EXPECT_EQ(int32_t{state.Settings.DC9_Conn_Timeout}, 120);
    // A negative number is stored as typed.
    form->LabeledEdit_DC9_Conn_Timeout->setText("-5");
    EXPECT_EQ(int32_t{state.Settings.DC9_Conn_Timeout}, -5) << "no range check";
}

TEST_F(Receiver_Tab_Test, TimeSynchronisationBox) {
    Make_Receiver_Form();
    form->CheckBox_Time_Synch->click();
    EXPECT_EQ(state.Settings.Time_Synch, 1);
    EXPECT_TRUE(form->CheckBox_Time_Synch->isChecked());
    form->CheckBox_Time_Synch->click();
    EXPECT_EQ(state.Settings.Time_Synch, 0);
}

// Save is disabled at the start because the settings equal the saved ones. It is enabled only
// while the box differs from that saved value.
TEST_F(Receiver_Tab_Test, RefuseSiaBoxSetsItsByteAndTheSaveButton) {
    Make_Receiver_Form();
    EXPECT_FALSE(form->CheckBox_DC9_Refuse_SIA->isChecked());
    EXPECT_FALSE(form->BitBtn_Save->isEnabled());
    form->CheckBox_DC9_Refuse_SIA->click();
    EXPECT_EQ(state.Settings.DC9_Refuse_SIA, 1);
    // Checks the raw layout as well: the flag must sit at byte offset 10 of the settings
    // structure.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&state.Settings)[10], 1) << "the settings byte 10";
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
    form->CheckBox_DC9_Refuse_SIA->click();
    EXPECT_EQ(state.Settings.DC9_Refuse_SIA, 0);
    EXPECT_FALSE(form->BitBtn_Save->isEnabled()) << "back to the saved value";
}

TEST_F(Receiver_Tab_Test, RefuseSiaBoxShowsTheStoredSetting) {
    // The setting is stored and published before the form exists, so the check box must take its
    // state from the settings through the refresh.
    state.Settings.DC9_Refuse_SIA = 1;
    state.Published.Publish(state.Settings); // what the receiver reads
    Make_Receiver_Form();
    form->Refresh_ReceiverExecute();
    EXPECT_TRUE(form->CheckBox_DC9_Refuse_SIA->isChecked());
}

TEST_F(Receiver_Tab_Test, SiaFrameIsTakenOrRefusedAsTheBoxSays) {
    Make_Receiver_Form();
    // Open_Port runs first as an argument, so the connection goes to the freshly opened port
    // number.
    Panel_Link link = Connect(Open_Port());
    const std::string frame = Wrap_DC9_Message("\"SIA-DCS\"0001R1L1#1234[#1234|Nri1/BA15]");
    // An SIA frame is taken while the box is clear, and slot 0 holds it as an SIA event.
    ASSERT_EQ(Exchange(link, frame), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_TRUE(Is_SIA_Event(state.Ring->Slot[0]));
    // The change takes effect for the next frame without reopening the port, because the port
    // reads the published settings for each frame.
    state.Settings.DC9_Refuse_SIA = 1;
    state.Published.Publish(state.Settings); // what the receiver reads
    // The refused frame gets a DUH, and Head stays at 1, so it was not stored.
    EXPECT_EQ(Exchange(link, frame), "\n80B6000E\"DUH\"0000L0#[]\r");
    EXPECT_EQ(state.Ring->Head, 1u);
}

TEST_F(Receiver_Tab_Test, ModeButtonsSetTheModeAndTheKeyLength) {
    Make_Receiver_Form();
    const std::pair<QRadioButton*, int> modes[] = {{form->RadioButton_DC9_AES_256, 3},
                                                   {form->RadioButton_DC9_AES_192, 2},
                                                   {form->RadioButton_DC9_AES_128, 1},
                                                   {form->RadioButton_DC9_AES_Off, 0}};
    // Indexed by the mode number, this gives the text key length: 16 for both off (0) and AES-128
    // (1), 24 for AES-192 (2) and 32 for AES-256 (3). Hex doubles it, so AES-192 in hex allows 48
    // characters.
    const int text_length[] = {16, 16, 24, 32};
    for (const auto& [button, mode] : modes) {
        button->click();
        EXPECT_EQ(state.Settings.DC9_AES_Mode, mode);
        EXPECT_EQ(Key_Field()->maxLength(), text_length[mode]);
        form->RadioButton_Aes_Key_Hex->click();
        EXPECT_EQ(Key_Field()->maxLength(), 2 * text_length[mode]);
        // Returns to Text so that the next round's first check reads the text length again.
        form->RadioButton_Aes_Key_Text->click();
    }
}

TEST_F(Receiver_Tab_Test, TextKeyIsFollowedByZeroBytes) {
    Make_Receiver_Form();
    form->RadioButton_DC9_AES_128->click();
    // The key is filled with 0x55 first. The zeros that are expected after "abc" then show that
    // typing text replaces the whole key, not only the bytes that were typed.
    std::memset(state.Settings.DC9_Encoding_Key, 0x55, 32);
    // clear() is a change made by the program, which by ProgrammaticTextDoesNotChangeTheKey leaves
    // the key alone. Only the typing after it sets the key.
    Key_Field()->clear();
    QTest::keyClicks(Key_Field(), "abc");
    std::array<uint8_t, 32> expected{};
    expected[0] = 'a';
    expected[1] = 'b';
    expected[2] = 'c';
    EXPECT_EQ(Key(), expected);
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
}

TEST_F(Receiver_Tab_Test, HexKeyFillsTheKeyAndCutsWrongCharactersWithABeep) {
    Make_Receiver_Form();
    form->RadioButton_DC9_AES_256->click();
    form->RadioButton_Aes_Key_Hex->click();
    Key_Field()->clear();
    // 64 hex digits fill all 32 bytes, each pair of 'e's giving 0xEE.
    QTest::keyClicks(Key_Field(), QString(64, 'e'));
    std::array<uint8_t, 32> all_ee;
    all_ee.fill(0xEE);
    EXPECT_EQ(Key(), all_ee);
    // The extra digit is stopped by the field's maximum length, which makes no beep, so beeps
    // stays at 0.
    QTest::keyClicks(Key_Field(), "1");
    EXPECT_EQ(Key_Field()->text().size(), 64) << "a 65th digit cannot be typed";
    EXPECT_EQ(beeps, 0);

    Key_Field()->clear();
    // The 'g' is not a hex digit, so it is cut with one beep, and the cursor stays after "12".
    // Byte 0 becomes 0x12, while byte 1, not typed, keeps its 0xEE.
    QTest::keyClicks(Key_Field(), "12g");
    EXPECT_EQ(Key_Field()->text(), "12");
    EXPECT_EQ(Key_Field()->cursorPosition(), 2);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(Key()[0], 0x12);
    EXPECT_EQ(Key()[1], 0xEE) << "bytes not typed keep their value";

    // A third digit sets the high nibble of byte 1 to 3 and keeps its low nibble E, which gives
    // 0x3E.
    QTest::keyClicks(Key_Field(), "3");
    EXPECT_EQ(Key()[1], 0x3E) << "an odd digit sets only the high four bits";
}

TEST_F(Receiver_Tab_Test, PastingMoreThanFitsBeeps) {
    Make_Receiver_Form();
    form->RadioButton_DC9_AES_128->click();
    form->RadioButton_Aes_Key_Hex->click();
    Key_Field()->setFocus();
    Key_Field()->clear();
    // 34 digits are two more than AES-128 in hex allows. The paste is cut to 32 with a beep, and
    // the 16 bytes it gives are 0x77, with the rest expected to be zero.
    QApplication::clipboard()->setText(QString(34, '7'));
    QTest::keySequence(Key_Field(), QKeySequence::Paste);
    EXPECT_EQ(Key_Field()->text(), QString(32, '7'));
    EXPECT_EQ(beeps, 1);
    std::array<uint8_t, 32> expected{};
    std::fill(expected.begin(), expected.begin() + 16, 0x77);
    EXPECT_EQ(Key(), expected);
}

TEST_F(Receiver_Tab_Test, SwitchingHexToTextShowsATextKey) {
    Make_Receiver_Form();
    form->RadioButton_DC9_AES_128->click();
    form->RadioButton_Aes_Key_Hex->click();
    Key_Field()->clear();
    // In hex, "6162" is the bytes 'a' and 'b'. Switching to Text shows them as "ab", with no
    // placeholder, because text can show this key.
    QTest::keyClicks(Key_Field(), "6162");
    form->RadioButton_Aes_Key_Text->click();
    EXPECT_EQ(Key_Field()->text(), "ab");
    EXPECT_TRUE(Key_Field()->placeholderText().isEmpty());
}

// Switching the key format only changes how the key is shown: a key that text cannot show
// (control characters, a zero byte before set ones) is kept whole, the field says so, and
// Save stays as it was.
TEST_F(Receiver_Tab_Test, KeyFormatRoundTripKeepsAKeyTextCannotShow) {
    // The byte pattern is 0 wherever i % 3 is 0 and i elsewhere. The key therefore starts 00 01 02
    // 00 04 05 00…, which is why hex shows "00010200" first.
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(i % 3 == 0 ? 0 : i); // zero bytes among bytes below 0x20 and above
    state.Settings.DC9_AES_Mode = 3;
    state.Published.Publish(state.Settings); // what the receiver reads
    std::memcpy(state.Settings.DC9_Encoding_Key, key.data(), 32);
    // Saving first makes this key the saved value. Save staying disabled after the view switches
    // then shows that switching changed no setting.
    Save_Settings(state.Settings_Path, state.Settings);
    Make_Receiver_Form();
    EXPECT_TRUE(form->RadioButton_Aes_Key_Text->isChecked()) << "every start shows Text";
    // Two rounds check that going Text, Hex, Text, Hex loses nothing, even though the Text view
    // shows an empty field.
    for (int round = 0; round < 2; ++round) {
        form->RadioButton_Aes_Key_Text->click();
        EXPECT_EQ(Key_Field()->text(), "");
        EXPECT_TRUE(Key_Field()->placeholderText().contains("cannot be shown as text"));
        EXPECT_EQ(Key(), key);
        form->RadioButton_Aes_Key_Hex->click();
        EXPECT_EQ(Key_Field()->text().left(8), "00010200");
        EXPECT_TRUE(Key_Field()->placeholderText().isEmpty());
        EXPECT_EQ(Key(), key);
        EXPECT_FALSE(form->BitBtn_Save->isEnabled()) << "a view switch changes no setting";
    }
    // Typing in Text format replaces the key by the key entry rules.
    form->RadioButton_Aes_Key_Text->click();
    QTest::keyClicks(Key_Field(), "new");
    EXPECT_EQ(Key(), (std::array<uint8_t, 32>{'n', 'e', 'w'}));
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
}

TEST_F(Receiver_Tab_Test, SmallerKeySizeShowsOnlyItsBytesAndKeepsTheOthers) {
    Make_Receiver_Form();
    form->RadioButton_DC9_AES_256->click();
    Key_Field()->clear();
    // 32 'x' fill the AES-256 key. AES-128 then shows only the first 16, and Key() shows that all
    // 32 bytes are still 'x'.
    QTest::keyClicks(Key_Field(), QString(32, 'x'));
    form->RadioButton_DC9_AES_128->click();
    EXPECT_EQ(Key_Field()->text(), QString(16, 'x'));
    std::array<uint8_t, 32> all_x;
    all_x.fill(uint8_t('x'));
    EXPECT_EQ(Key(), all_x) << "the bytes beyond the key size are not used, and kept";
}

TEST_F(Receiver_Tab_Test, SmallerKeySizeInHexLeavesTheOtherBytes) {
    Make_Receiver_Form();
    form->RadioButton_DC9_AES_256->click();
    form->RadioButton_Aes_Key_Hex->click();
    Key_Field()->clear();
    // 64 '1' digits give 32 bytes of 0x11. AES-128 in hex then shows 32 digits, and the key's
    // other 16 bytes are kept.
    QTest::keyClicks(Key_Field(), QString(64, '1'));
    form->RadioButton_DC9_AES_128->click();
    EXPECT_EQ(Key_Field()->text(), QString(32, '1'));
    std::array<uint8_t, 32> all_11;
    all_11.fill(0x11);
    EXPECT_EQ(Key(), all_11);
}

TEST_F(Receiver_Tab_Test, ProgrammaticTextDoesNotChangeTheKey) {
    Make_Receiver_Form();
    const auto before = Key();
    // Only typing or pasting by the user changes the key. Text set by the program, such as
    // refreshes and view switches, must not change it.
    Key_Field()->setText("changed");
    EXPECT_EQ(Key(), before);
}

TEST_F(Receiver_Tab_Test, ShowBoxRevealsTheKey) {
    Make_Receiver_Form();
    // Hidden is also shown in bold; revealed switches to normal echo and a regular weight.
    EXPECT_EQ(Key_Field()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Key_Field()->font().bold());
    form->CheckBox_Show_AES_Password->click();
    EXPECT_EQ(Key_Field()->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(Key_Field()->font().bold());
    form->CheckBox_Show_AES_Password->click();
    EXPECT_EQ(Key_Field()->echoMode(), QLineEdit::Password);
}

TEST_F(Receiver_Tab_Test, TicksOpenAndCloseThePort) {
    Make_Receiver_Form();
    const uint16_t number = Open_Port();
    const QString n = QString::number(number);
    // Newest first: the open line comes above the line logged before the attempt.
    EXPECT_EQ(Log_Texts().mid(0, 2),
              QStringList({"Port " + n + " is open.", "Opening receiver port " + n}));
    // The status bar text is set by the tick after the open, which reports TCP and UDP together
    // and the number of connections.
    port->Timer_DC9Timer();
    EXPECT_EQ(form->StatusBar1_Panel0->text(), "Receiver port is open (TCP and UDP).  Connections: 0");

    state.Settings.DC9_Port_Enable = 0;
    state.Published.Publish(state.Settings); // what the receiver reads
    // The refresh lets the tab follow the changed setting before the tick that closes the port.
    form->Refresh_ReceiverExecute();
    port->Timer_DC9Timer();
    EXPECT_FALSE(port->ServerSocket_DC9->isListening());
    EXPECT_EQ(Log_Texts().front(), "Port " + n + " closed.");
    EXPECT_EQ(form->StatusBar1_Panel0->text(), "Receiver port closed.");
}

TEST_F(Receiver_Tab_Test, FailedOpenIsLoggedInRedAndRetriedAfterTenSeconds) {
    Make_Receiver_Form();
    QTcpServer blocker;
    // Port 0 lets the system pick a number. The blocker then holds it on all IPv4 addresses for
    // TCP, so the receiver cannot listen there.
    ASSERT_TRUE(blocker.listen(QHostAddress::AnyIPv4, 0));
    state.Settings.DC9_Port = blocker.serverPort();
    state.Settings.DC9_Port_Enable = 1;
    state.Published.Publish(state.Settings); // what the receiver reads
    port->Timer_DC9Timer();
    EXPECT_FALSE(port->ServerSocket_DC9->isListening());
    // A failed open stretches the timer to 10 s. The test's direct tick below is not held back by
    // that interval.
    EXPECT_EQ(port->Timer_DC9->interval(), 10000);
    EXPECT_EQ(beeps, 1);
    // Index 1 is the attempt line, and the newest line above it is the failure, not an "is open"
    // line.
    EXPECT_EQ(Log_Texts().at(1), "Opening receiver port " + QString::number(blocker.serverPort()));
    EXPECT_FALSE(Log_Texts().front().contains("is open"));
    EXPECT_EQ(form->StatusBar1_Panel0->text(), "Receiver port closed.");
    blocker.close();
    port->Timer_DC9Timer();
    EXPECT_TRUE(port->ServerSocket_DC9->isListening());
    // A successful open puts the tick back to once a second.
    EXPECT_EQ(port->Timer_DC9->interval(), 1000);
}

// Another program holds the port number for UDP: the TCP port opens all the same, the failed
// UDP bind is logged once in red, and UDP opens at the first tick after the number comes free.
TEST_F(Receiver_Tab_Test, UdpHeldElsewhereLeavesTcpOpenAndIsRetriedEachTick) {
    Make_Receiver_Form();
    const uint16_t number = Free_Port();
    const QString n = QString::number(number);
    // A plain UDP socket bound to the loopback on the same number. It takes the datagram side
    // only, so the TCP listen can still succeed.
    const int blocker = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(number);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    state.Settings.DC9_Port = number;
    state.Settings.DC9_Port_Enable = 1;
    state.Published.Publish(state.Settings); // what the receiver reads
    // Three ticks: the count check below expects one failure line for all of them, not one each.
    port->Timer_DC9Timer();
    port->Timer_DC9Timer();
    port->Timer_DC9Timer();
    EXPECT_TRUE(port->ServerSocket_DC9->isListening());
    EXPECT_FALSE(port->Datagrams_Open());
    // Without UDP the status drops "(TCP and UDP)".
    EXPECT_EQ(form->StatusBar1_Panel0->text(), "Receiver port is open.  Connections: 0");
    const QString udp_failed = "Port " + n + " is open for TCP only: UDP cannot bind. ";
    const QStringList logged = Log_Texts();
    EXPECT_TRUE(logged.front().startsWith(udp_failed)) << logged.front().toStdString();
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [&](const QString& text) { return text.startsWith(udp_failed); }),
              1)
        << "logged once, not at every tick";
    ::close(blocker);
    // The first tick after the number is free binds UDP and logs that UDP is open too.
    port->Timer_DC9Timer();
    EXPECT_TRUE(port->Datagrams_Open());
    EXPECT_EQ(Log_Texts().front(), "Port " + n + " is open for UDP too.");
    EXPECT_EQ(form->StatusBar1_Panel0->text(),
              "Receiver port is open (TCP and UDP).  Connections: 0");
}

TEST_F(Receiver_Tab_Test, SilentConnectionIsClosedAtTheFifthTick) {
    Make_Receiver_Form();
    Panel_Link link = Connect(Open_Port());
    // A new connection starts with a countdown of 5, as ConnectionClosedByThePanelFreesItsSlot
    // reads from slot 0. Ticks 1 to 4 bring it down to 1, and the fifth tick closes it.
    for (int tick = 1; tick <= 4; ++tick) {
        port->Timer_DC9Timer();
        EXPECT_FALSE(link.Wait_Closed(0ms)) << "closed at tick " << tick;
    }
    EXPECT_EQ(form->StatusBar1_Panel0->text(), "Receiver port is open (TCP and UDP).  Connections: 1");
    port->Timer_DC9Timer();
    EXPECT_TRUE(Closed_By_Receiver(link));
    EXPECT_TRUE(Process_Events_Until([&] { return port->Active_Connections() == 0; }));
}

TEST_F(Receiver_Tab_Test, ConnectionClosedByThePanelFreesItsSlot) {
    Make_Receiver_Form();
    Panel_Link link = Connect(Open_Port());
    // The countdown of 5 is set when a connection is taken in, and a close by the panel zeroes it.
    ASSERT_EQ(port->Connection_Slots().Slot[0].Countdown, 5);
    link.Close();
    EXPECT_TRUE(Process_Events_Until([&] { return port->Active_Connections() == 0; }));
    EXPECT_EQ(port->Connection_Slots().Slot[0].Countdown, 0);
}

TEST_F(Receiver_Tab_Test, AcceptedFrameArmsTheConnectionTimeOut) {
    // Published before the form and port are made, so the accepted frame below arms a countdown of
    // 8 instead of the 5 a new connection has.
    state.Settings.DC9_Conn_Timeout = 8;
    state.Published.Publish(state.Settings); // what the receiver reads
    Make_Receiver_Form();
    Panel_Link link = Connect(Open_Port());
    ASSERT_EQ(Exchange(link, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    // With the countdown at 8, seven ticks leave 1, and the eighth tick closes the connection.
    for (int tick = 1; tick <= 7; ++tick) {
        port->Timer_DC9Timer();
        EXPECT_FALSE(link.Wait_Closed(0ms)) << "closed at tick " << tick;
    }
    port->Timer_DC9Timer();
    EXPECT_TRUE(Closed_By_Receiver(link));
}

TEST_F(Receiver_Tab_Test, RefusedFrameLeavesFiveTicks) {
    // The long time-out shows that a refused frame does not arm it. Only an accepted frame would
    // have given 30.
    state.Settings.DC9_Conn_Timeout = 30;
    state.Published.Publish(state.Settings); // what the receiver reads
    Make_Receiver_Form();
    Panel_Link link = Connect(Open_Port());
    // Three ticks bring the first countdown from 5 to 2.
    for (int tick = 1; tick <= 3; ++tick)
        port->Timer_DC9Timer();
    state.Settings.DC9_AES_Mode = 1;         // clear frames are refused now
    state.Published.Publish(state.Settings); // what the receiver reads
    // A refused frame arms 5 again, not 30: ticks 1 to 4 leave the connection open, and the fifth
    // closes it.
    ASSERT_NE(Exchange(link, Link_Test).find("\"DUH\""), std::string::npos);
    for (int tick = 1; tick <= 4; ++tick) {
        port->Timer_DC9Timer();
        EXPECT_FALSE(link.Wait_Closed(0ms)) << "closed at tick " << tick;
    }
    port->Timer_DC9Timer();
    EXPECT_TRUE(Closed_By_Receiver(link));
}

TEST_F(Receiver_Tab_Test, PartialFrameWaitsUnderTheCountdownItHas) {
    Make_Receiver_Form();
    Show_Data_Log();
    Panel_Link link = Connect(Open_Port());
    // Three ticks leave a countdown of 2.
    for (int tick = 1; tick <= 3; ++tick)
        port->Timer_DC9Timer();
    // The first 20 bytes stop before the frame is complete, so nothing can be answered or reported
    // as unrecognised.
    ASSERT_TRUE(link.Send(Link_Test.substr(0, 20)));
    ASSERT_TRUE(Read_By_The_Port(Link_Test.substr(1, 19)));
    // Still 2: one more tick leaves 1, and the next closes the connection.
    EXPECT_EQ(port->Connection_Slots().Slot[0].Countdown, 2) << "a partial frame arms nothing";
    port->Timer_DC9Timer();
    EXPECT_FALSE(link.Wait_Closed(0ms));
    port->Timer_DC9Timer();
    EXPECT_TRUE(Closed_By_Receiver(link)) << "the silence after it is closed as any silence";
    EXPECT_EQ(link.Unread(), "") << "nothing answered";
    EXPECT_EQ(Unrecognised_Lines(), 0);
}

TEST_F(Receiver_Tab_Test, JunkIsReportedOnceAndItsShortCountdownNotArmedAgain) {
    Make_Receiver_Form();
    Show_Data_Log();
    Panel_Link link = Connect(Open_Port());
    for (int tick = 1; tick <= 3; ++tick)
        port->Timer_DC9Timer();
    // Three ticks have left 2. The start of a junk burst sets the countdown back to 5, and the
    // burst is reported once.
    ASSERT_TRUE(link.Send("junk one"));
    ASSERT_TRUE(Process_Events_Until([&] { return Unrecognised_Lines() == 1; }));
    EXPECT_EQ(port->Connection_Slots().Slot[0].Countdown, 5) << "armed when the burst begins";
    port->Timer_DC9Timer();
    port->Timer_DC9Timer();
    // Two ticks have brought it to 3, and this junk belongs to the same burst.
    ASSERT_TRUE(link.Send("junk two"));
    ASSERT_TRUE(Read_By_The_Port("junk two"));
    EXPECT_EQ(Unrecognised_Lines(), 1) << "once per burst, not once per read";
    EXPECT_EQ(port->Connection_Slots().Slot[0].Countdown, 3) << "later junk arms nothing";
    // Two more ticks reach 1, and the fifth tick since the burst began closes the connection.
    port->Timer_DC9Timer();
    port->Timer_DC9Timer();
    EXPECT_FALSE(link.Wait_Closed(0ms));
    port->Timer_DC9Timer();
    EXPECT_TRUE(Closed_By_Receiver(link)) << "at the 5th tick after the burst began";
    EXPECT_EQ(link.Unread(), "");
}

TEST_F(Receiver_Tab_Test, OverflowIsReportedOnceAndALaterFrameAnswered) {
    Make_Receiver_Form();
    Show_Data_Log();
    Panel_Link link = Connect(Open_Port());
    // A frame start whose quote never comes: held until the buffer is full, then dropped.
    const std::string overflow = "\n00000FFF" + std::string(3 * DC9_Frame_Stream::Capacity, 'A');
    ASSERT_TRUE(link.Send(overflow));
    ASSERT_TRUE(Process_Events_Until([&] { return Unrecognised_Lines() == 1; }));
    // After the overflow is dropped, the same connection still parses and answers a new frame. The
    // ring's Head of 1 shows that only the link test was stored.
    EXPECT_EQ(Exchange(link, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_EQ(Unrecognised_Lines(), 1);
    EXPECT_EQ(state.Ring->Head, 1u);
}

TEST_F(Receiver_Tab_Test, JoinedFramesAreAnsweredInOrder) {
    Make_Receiver_Form();
    Panel_Link link = Connect(Open_Port());
    const std::string event = "\nE4FA0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r";
    // Two whole frames and the first 10 bytes of a third arrive in one send.
    ASSERT_TRUE(link.Send(Link_Test + event + Link_Test.substr(0, 10)));
    EXPECT_EQ(Next_Answer(link), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_EQ(Next_Answer(link), "\nD6730014\"ACK\"0002R1L1#1234[]\r");
    // The rest completes the held third frame. Head 3 counts the two link tests as well as the
    // event, so link tests are stored too.
    EXPECT_EQ(Exchange(link, Link_Test.substr(10)), "\nD2770014\"ACK\"0001R1L1#1234[]\r")
        << "the third frame, completed by the next read";
    EXPECT_EQ(state.Ring->Head, 3u);
}

TEST_F(Receiver_Tab_Test, AnnouncementOnTheFirstTickWithTheLogBoxOnScreen) {
    Make_Receiver_Form();
    state.Startup_Announced = false;
    state.Object_File_Message = "object file message";
    state.Ring_File_Message = "ring file message";
    // A tick while the window is not shown must not announce, so the lines are not lost in a log
    // box nobody sees.
    port->Timer_DC9Timer();
    EXPECT_FALSE(state.Startup_Announced) << "the window is not shown";
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    port->Timer_DC9Timer();
    EXPECT_TRUE(state.Startup_Announced);
    const QStringList texts = Log_Texts();
    ASSERT_GE(texts.size(), 3);
    // Newest first: the program-start line was logged first, then the object file's message, then
    // the ring file's.
    EXPECT_EQ(texts[0], "ring file message");
    EXPECT_EQ(texts[1], "object file message");
    EXPECT_TRUE(texts[2].startsWith("Program started. Hostname of this computer: \"" +
                                    QHostInfo::localHostName() + "\"  IP:"))
        << texts[2].toStdString();
    // A second tick adds nothing, because Startup_Announced is now set.
    port->Timer_DC9Timer();
    EXPECT_EQ(Log_Texts().size(), texts.size()) << "once per run";
}

TEST_F(Receiver_Tab_Test, HeadlessAnnouncesOnTheFirstTick) {
    Make_Receiver_Form();
    state.Startup_Announced = false;
    // Headless is set only around the tick and cleared right after, so later tests start with it
    // false.
    Headless = true;
    // With both file messages empty, the only line expected is the program-start line.
    state.Object_File_Message.clear();
    state.Ring_File_Message.clear();
    testing::internal::CaptureStdout();
    port->Timer_DC9Timer();
    const std::string out = testing::internal::GetCapturedStdout();
    Headless = false;
    EXPECT_TRUE(state.Startup_Announced);
    // Headless the line goes to standard output for the journal; the log box is not filled.
    EXPECT_NE(out.find("  Program started. Hostname of this computer: "), std::string::npos)
        << out;
    EXPECT_TRUE(out.starts_with("<6>")) << out;
    EXPECT_TRUE(Log_Texts().isEmpty());
}

TEST_F(Receiver_Tab_Test, ReceivedDataGoesToTheOpenDataLog) {
    Make_Receiver_Form();
    Make_Log_Windows();
    Panel_Link link = Connect(Open_Port());
    ASSERT_FALSE(Exchange(link, Link_Test).empty());
    // The log window exists but is not shown, and reads made while it is hidden are not written
    // into it.
    EXPECT_TRUE(Form_Log_Test->Memo_Log_Test->toPlainText().isEmpty()) << "window closed";
    Form_Log_Test->show();
    ASSERT_FALSE(Exchange(link, Link_Test).empty());
    const QString memo = Form_Log_Test->Memo_Log_Test->toPlainText();
    // An empty line, then the local time, two spaces and the bytes as text (LF included).
    EXPECT_TRUE(memo.contains(QRegularExpression(
        "^\\n\\d\\d:\\d\\d:\\d\\d:\\d{1,3}  \\nE25E0015\"NULL\"0001R1L1#1234\\[\\]")))
        << memo.toStdString();
}

// Every slot holds an alarm that is stored but not yet reported.
void Fill_With_Pending_Alarms(Receiver_State& state) {
    // Each appended alarm then gets its status set to new and stored, without the reported flag,
    // so every slot counts as pending. After Ring_Slots appends on an empty ring the head is back
    // at slot 0, as the later Head of 1 after one frame shows.
    for (uint32_t i = 0; i < Ring_Slots; ++i) {
        Event_Record alarm{};
        std::memcpy(alarm.Qualifier_Event, "1130", 5);
        Append_Event(*state.Ring, {state.Ring_Mutex, state.Ring_Changes}, alarm, true);
        state.Ring->Slot[i].Status = Status_New | Status_Stored;
    }
}

// A full ring under load takes one event per report and refuses the next: the log says it is
// full once, and that it takes events again once a tick has passed with no event refused.
TEST_F(Receiver_Tab_Test, FullRingIsLoggedOnceAndItsEndOnceAndShownWhileItLasts) {
    // With the output port open, unreported events are kept and a full ring refuses frames.
    // WithoutAutomationOutputTheOldestEventGivesWay is the case with it closed.
    state.Settings.Mon_Port_Open = 1;        // the automation software is expected, but not there
    state.Published.Publish(state.Settings); // what the receiver reads
    Make_Receiver_Form();
    Fill_With_Pending_Alarms(state);
    EXPECT_TRUE(form->StatusBar1_Panel2->isHidden());
    Panel_Link link = Connect(Open_Port());
    // Each tick the test makes stops the timer again, so no tick of the port's own adds to the
    // count.
    const auto tick = [this] {
        port->Timer_DC9Timer();
        port->Timer_DC9->stop(); // the test's ticks only
    };
    port->Timer_DC9->stop();
    // The refused frame gets no answer within the wait of 300 given to Process_Events_Until.
    const auto refused = [&] {
        ASSERT_TRUE(link.Send(Link_Test));
        std::string answer;
        EXPECT_FALSE(Process_Events_Until(
            [&] { return link.Read_Answer(answer, 0ms) == Panel_Link::Read_Result::Answer; }, 300));
    };
    const QString full = "The event store is full of events not yet reported: frames are not "
                         "acknowledged until it has room.";
    const QString again = "The event store takes events again.";
    // Three refused frames in a row still give one full line.
    for (int frame = 0; frame < 3; ++frame)
        refused();
    EXPECT_EQ(Log_Texts().count(full), 1);
    EXPECT_FALSE(form->StatusBar1_Panel2->isHidden());
    EXPECT_EQ(form->StatusBar1_Panel2->text(), "Event store full: panels are not acknowledged.");
    EXPECT_EQ(form->StatusBar1_Panel2->palette().color(QPalette::WindowText), QColor(Qt::red));
    tick();
    // A tick alone does not clear the status panel while frames are still being refused.
    EXPECT_FALSE(form->StatusBar1_Panel2->isHidden()) << "the receiver's tick leaves it";

    // Each report makes room for one event, and the next is refused.
    for (uint32_t slot = 0; slot < 3; ++slot) {
        state.Ring->Slot[slot].Status |= Status_Reported;
        ASSERT_FALSE(Exchange(link, Link_Test).empty());
        refused();
    }
    tick();
    EXPECT_EQ(Log_Texts().count(full), 1);
    EXPECT_EQ(Log_Texts().count(again), 0);
    EXPECT_FALSE(form->StatusBar1_Panel2->isHidden());

    // With slot 3 freed and no refusal after it, the next tick finds a tick with no event refused.
    // It logs the end once and hides the status panel.
    state.Ring->Slot[3].Status |= Status_Reported;
    ASSERT_FALSE(Exchange(link, Link_Test).empty());
    EXPECT_EQ(Log_Texts().count(again), 0) << "not before a tick";
    tick();
    EXPECT_EQ(Log_Texts().front(), again);
    EXPECT_EQ(Log_Texts().count(full), 1);
    EXPECT_TRUE(form->StatusBar1_Panel2->isHidden());
    EXPECT_EQ(form->StatusBar1_Panel2->text(), "");
}

// The port's own order: the frames of one read are taken in (records and Head written), the
// ring file is flushed, and only then do the events' answers leave, a link test behind an event
// waiting with it. The seam looks at what the panel has received when the flush is made: a
// send on loopback is in the panel's socket when it returns.
TEST_F(Receiver_Tab_Test, EventAnswersLeaveOnlyAfterTheRingFileIsFlushed) {
    Make_Receiver_Form();
    Panel_Link link = Connect(Open_Port());
    std::minstd_rand pad{5};
    // Every frame draws from the one pad generator, so each frame gets its own pad values.
    const auto frame = [&pad](int sequence, bool event) {
        DC9_Frame_Fields fields;
        fields.Event = event;
        fields.Sequence = sequence;
        return Build_DC9_Frame(fields, pad);
    };
    // Takes the four sequence digits that follow the ACK token of each answer.
    const auto sequences = [](const std::vector<std::string>& received) {
        std::vector<std::string> seen;
        for (const std::string& answer : received)
            seen.push_back(answer.substr(answer.find("\"ACK\"") + 5, 4));
        return seen;
    };
    std::vector<std::string> trace; // ring file writes (their offsets) and flushes
    std::vector<std::string> before_flush, sent;
    // The seam is called for each data-file call. Returning 0 lets the call go ahead. At a flush
    // it first drains every answer already in the panel's socket, so before_flush holds what had
    // left the port by then.
    Set_Data_File_Seam([&](const std::string& path, File_Call call, uint64_t offset, size_t) {
        if (path != state.Ring_Path) return 0;
        trace.push_back(call == File_Call::Flush ? "flush" : std::to_string(offset));
        if (call == File_Call::Flush) {
            for (std::string answer; link.Read_Answer(answer, 0ms) ==
                                     Panel_Link::Read_Result::Answer;)
                sent.push_back(answer);
            before_flush = sent;
        }
        return 0;
    });
    // A link test, an event, a link test and an event, all in one send.
    ASSERT_TRUE(link.Send(frame(1, false) + frame(2, true) + frame(3, false) + frame(4, true)));
    EXPECT_TRUE(Process_Events_Until([&] {
        for (std::string answer;
             link.Read_Answer(answer, 0ms) == Panel_Link::Read_Result::Answer;)
            sent.push_back(answer);
        return sent.size() >= 4;
    }));
    // Cleared before the checks so that no later file call in this test runs the lambda, which
    // refers to this scope.
    Set_Data_File_Seam({});
    EXPECT_EQ(sequences(before_flush), (std::vector<std::string>{"0001"}))
        << "only the link test ahead of the events may leave before the flush";
    EXPECT_EQ(sequences(sent), (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
    // Slot 0 (the link test) and its Head, then slots 1-3 with Head each, then one flush.
    EXPECT_EQ(trace, (std::vector<std::string>{"4", "0", "84", "0", "164", "0", "244", "0",
                                               "flush"}));
}

// A ring file that fails its writes or its flush (by the data files' seam): the events are not
// answered, each kind of failure is logged once, panel 2 says so while it lasts, and the first
// frame stored again ends it.
TEST_F(Receiver_Tab_Test, FailedRingWritesAreLoggedOnceAndShownWhileTheyLast) {
    Make_Receiver_Form();
    Panel_Link link = Connect(Open_Port());
    struct Fault {
        File_Call Call;
        int Error;
        std::string Line;
    };
    const std::string ring = state.Ring_Path;
    // One case for each kind of failure, each with the errno the seam returns and the log line it
    // must cause, including the system's text for that errno.
    const Fault faults[] = {
        {File_Call::Write, ENOSPC,
         "The event store cannot write to " + ring +
             ": No space left on device. Panels are not acknowledged."},
        {File_Call::Flush, EIO,
         "The event store cannot flush " + ring + ": Input/output error. Panels are not "
                                                  "acknowledged."},
    };
    std::minstd_rand pad{3};
    // Sequences go up across both cases. Write: 10 and 11 fail, 12 is stored. Flush: 13 and 14
    // fail, 15 is stored.
    int sequence = 10;
    const auto event = [&pad](int n) {
        DC9_Frame_Fields fields;
        fields.Event = true;
        fields.Sequence = n;
        return Build_DC9_Frame(fields, pad);
    };
    for (const Fault& fault : faults) {
        // Only the ring file's call of the given kind fails with the given errno. Every other file
        // call goes ahead.
        Set_Data_File_Seam([&](const std::string& path, File_Call call, uint64_t, size_t) {
            return path == ring && call == fault.Call ? fault.Error : 0;
        });
        // The slot the first failed event was given is recorded, so the test can check that it is
        // handed back empty.
        const uint32_t slot = state.Ring->Head;
        ASSERT_TRUE(link.Send(event(sequence++)));
        ASSERT_TRUE(link.Send(event(sequence++)));
        const QString line = QString::fromStdString(fault.Line);
        EXPECT_TRUE(Process_Events_Until([&] { return Log_Texts().contains(line); }));
        EXPECT_EQ(form->StatusBar1_Panel2->text(),
                  "Event store cannot write: panels are not acknowledged.");
        EXPECT_FALSE(form->StatusBar1_Panel2->isHidden());
        EXPECT_EQ(Event_Status(state.Ring->Slot[slot]), 0) << "the slot is given back";

        Set_Data_File_Seam({});
        const std::string answer = Exchange(link, event(sequence));
        // The expected string, such as "\"ACK\"0012R", is ten characters and fits in 16.
        char expected[16];
        std::snprintf(expected, sizeof expected, "\"ACK\"%04dR", sequence);
        EXPECT_NE(answer.find(expected), std::string::npos)
            << "the first answer is the frame stored again's: " << answer;
        ++sequence;
        // The same line came once, even though two events failed under it.
        EXPECT_EQ(Log_Texts().count(line), 1) << "once per kind of failure";
        EXPECT_EQ(Log_Texts().front(), "The event store writes again: panels are acknowledged.");
        EXPECT_TRUE(form->StatusBar1_Panel2->isHidden());
    }
}

// A frame whose flush failed was never answered: the panel's next sending of it is stored.
// Once that is answered, a further sending is a repeat: answered alike, not stored, and shown
// as such in the data log.
TEST_F(Receiver_Tab_Test, FrameNeverAnsweredIsStoredWhenSentAgainThenRepeatsAreNot) {
    Make_Receiver_Form();
    Show_Data_Log();
    Panel_Link link = Connect(Open_Port());
    const std::string ring = state.Ring_Path;
    // Every flush of the ring file fails with EIO until the seam is cleared, while its writes
    // still go ahead.
    Set_Data_File_Seam([&](const std::string& path, File_Call call, uint64_t, size_t) {
        return path == ring && call == File_Call::Flush ? EIO : 0;
    });
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Sequence = 10;
    std::minstd_rand pad{3};
    const std::string frame = Build_DC9_Frame(fields, pad);
    // Counts every slot with any status bits set, which is how the test tells whether a sending
    // was stored.
    const auto events = [&] {
        return std::count_if(std::begin(state.Ring->Slot), std::end(state.Ring->Slot),
                             [](const Event_Record& record) { return Event_Status(record) != 0; });
    };
    ASSERT_TRUE(link.Send(frame));
    EXPECT_TRUE(Process_Events_Until([&] {
        return Log_Texts().join('\n').contains("The event store cannot flush");
    }));
    Set_Data_File_Seam({});
    EXPECT_EQ(events(), 0) << "its slot was given back";

    // The first sending was never answered, so the second is taken as new: it is stored and
    // acknowledged with sequence 0010.
    const std::string answer = Exchange(link, frame);
    EXPECT_NE(answer.find("\"ACK\"0010R"), std::string::npos) << answer;
    EXPECT_EQ(events(), 1) << "stored: its first sending was never answered";
    // The third sending follows an answered one. It gets the same answer byte for byte and is not
    // stored.
    EXPECT_EQ(Exchange(link, frame), answer);
    EXPECT_EQ(events(), 1) << "a repeat is not stored again";
    EXPECT_TRUE(Process_Events_Until([&] {
        return Form_Log_Test->Memo_Log_Test->toPlainText().contains(QRegularExpression(
            "Frame from IP: 127\\.0\\.0\\.1 is a repeat of sequence 0010 stored \\d+ s ago: "
            "answered ACK again, not stored\\."));
    }));
}

TEST_F(Receiver_Tab_Test, WithoutAutomationOutputTheOldestEventGivesWay) {
    // With the output port closed, nothing waits to be reported, so a full ring lets its oldest
    // event be overwritten instead of refusing the frame.
    state.Settings.Mon_Port_Open = 0;
    state.Published.Publish(state.Settings); // what the receiver reads
    Make_Receiver_Form();
    Fill_With_Pending_Alarms(state);
    Panel_Link link = Connect(Open_Port());
    EXPECT_EQ(Exchange(link, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    // The link test took slot 0, the oldest alarm's slot, and the ring is not reported full.
    EXPECT_STREQ(state.Ring->Slot[0].Qualifier_Event, "NULL");
    EXPECT_EQ(Event_Status(state.Ring->Slot[0]), Status_New | Status_Stored);
    EXPECT_EQ(state.Ring->Head, 1u);
    EXPECT_TRUE(form->StatusBar1_Panel2->isHidden());
    EXPECT_FALSE(Log_Texts().join('\n').contains("The event store"));
}

// The receiver port's connection slots and its flood-proof log lines, on a clock of the test's
// own (the port's Clock_Ms), so that idleness and the log's 10 s windows need no waiting. The
// tick's timer is stopped after each tick the test makes, so that only those ticks count down.
struct Receiver_Slots_Test : Receiver_Tab_Test {
    // The port's clock in milliseconds, set directly by each test. It starts at 0.
    int64_t now_ms = 0;

    void SetUp() override {
        Receiver_Tab_Test::SetUp();
        platform::Raise_Open_File_Limit(); // both ends of 2049 connections live in this process
    }

    uint16_t Open_Port_On_Test_Clock() {
        Make_Receiver_Form();
        // The clock is replaced before the port opens, so every time the port records for its
        // connections and its log windows comes from now_ms.
        port->Clock_Ms = [this] { return now_ms; };
        const uint16_t number = Open_Port();
        port->Timer_DC9->stop();
        return number;
    }

    void Tick() {
        port->Timer_DC9Timer();
        port->Timer_DC9->stop();
    }

    // Connections that send nothing, each taken in by the port before the next.
    std::vector<Panel_Link> Idle_Connections(uint16_t number, int count) {
        // Connects without sending anything. The port is waited for after every 256th connection
        // and after the last one, and each wait expects the count before plus every connection
        // made so far.
        std::vector<Panel_Link> links;
        links.resize(size_t(count));
        const int before = port->Active_Connections();
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(links[size_t(i)].Connect("127.0.0.1", number, 10s), "");
            if (i % 256 != 255 && i != count - 1) continue;
            EXPECT_TRUE(Process_Events_Until([&] {
                return port->Active_Connections() == before + i + 1;
            })) << "connection "
                << i;
        }
        return links;
    }

    long Lines_Starting(const QString& start) {
        long count = 0;
        for (const QString& text : Log_Texts())
            count += text.startsWith(start);
        return count;
    }
};

TEST_F(Receiver_Slots_Test, SlotsFullOfIdleConnectionsGiveTheIdlestSlotToAPanel) {
    const uint16_t number = Open_Port_On_Test_Clock();
    std::vector<Panel_Link> idle = Idle_Connections(number, 1);
    // The first connection is taken in at time 0 and all the others at 100, which makes the first
    // one idle the longest.
    now_ms = 100; // the first connection is the idlest
    std::vector<Panel_Link> rest = Idle_Connections(number, DC9_Connection_Slot_Count - 1);
    ASSERT_EQ(port->Active_Connections(), DC9_Connection_Slot_Count);

    // All of them fresh: none gives way, the panel waits in the listen backlog.
    now_ms = 500;
    Panel_Link panel;
    ASSERT_EQ(panel.Connect("127.0.0.1", number, 10s), "");
    ASSERT_TRUE(panel.Send(Link_Test));
    QTest::qWait(50);
    // At 500 ms none is idle long enough to give way, so the port holds at the full count and the
    // panel's link test stays unanswered.
    EXPECT_EQ(port->Active_Connections(), DC9_Connection_Slot_Count);
    EXPECT_FALSE(idle[0].Wait_Closed(0ms));

    // Idle long enough: at the tick the panel takes the idlest one's slot and is answered.
    now_ms = 2000;
    // At 2000 the first connection has been idle 2000 ms and the rest 1900 ms. On the tick the
    // panel is taken in and the idlest connection is closed to make room.
    Tick();
    EXPECT_EQ(Next_Answer(panel), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_TRUE(Closed_By_Receiver(idle[0])) << "the idlest connection keeps its slot";
    EXPECT_EQ(port->Active_Connections(), DC9_Connection_Slot_Count);
    EXPECT_FALSE(rest.front().Wait_Closed(0ms));
    EXPECT_FALSE(rest.back().Wait_Closed(0ms));
    EXPECT_TRUE(Process_Events_Until([&] {
        return Lines_Starting("Connection from IP: 127.0.0.1, port: ") == 1 &&
               Log_Texts().front().endsWith(
                   " closed: idle without an accepted frame, its slot went to a new connection.");
    }));

    // The panel had its frame accepted: a newcomer takes the next idlest slot, never the panel's.
    Panel_Link newcomer;
    ASSERT_EQ(newcomer.Connect("127.0.0.1", number, 10s), "");
    ASSERT_TRUE(newcomer.Send(Link_Test));
    EXPECT_EQ(Next_Answer(newcomer), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_EQ(Exchange(panel, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
}

TEST_F(Receiver_Slots_Test, SlotsFullOfAcceptedConnectionsRefuseWaitingOnesAfterFiveTicks) {
    // A long time-out keeps every accepted connection open through the ticks, so no slot can come
    // free.
    state.Settings.DC9_Conn_Timeout = 600;
    state.Published.Publish(state.Settings);
    const uint16_t number = Open_Port_On_Test_Clock();
    std::vector<Panel_Link> panels = Idle_Connections(number, DC9_Connection_Slot_Count);
    for (Panel_Link& link : panels)
        ASSERT_TRUE(link.Send(Link_Test));
    ASSERT_TRUE(Process_Events_Until(
        [&] { return state.Ring->Head == uint32_t(DC9_Connection_Slot_Count) % 4096; }));
    // A late clock time would let an idle connection give way, but these have all had a frame
    // accepted.
    now_ms = 60000;
    Tick(); // ticks count from the first without any connection taken in
    Panel_Link waiting;
    ASSERT_EQ(waiting.Connect("127.0.0.1", number, 10s), "");
    QTest::qWait(20); // the port finds no room for it
    // A connection with no slot is refused on the fifth tick after it came; ticks 1 to 4 leave it
    // waiting.
    for (int tick = 1; tick <= 4; ++tick) {
        Tick();
        QTest::qWait(20);
        EXPECT_FALSE(waiting.Wait_Closed(0ms)) << "refused at tick " << tick;
    }
    Tick();
    EXPECT_TRUE(Closed_By_Receiver(waiting)) << "a connection without a slot waits for ever";
    EXPECT_EQ(port->Active_Connections(), DC9_Connection_Slot_Count);
    EXPECT_TRUE(Process_Events_Until([&] {
        return Log_Texts().front().endsWith(" closed: all 2048 connection slots are in use.");
    }));
    // The first connection still has its slot and is answered.
    EXPECT_EQ(Exchange(panels.front(), Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
}

TEST_F(Receiver_Slots_Test, AddressTextThatBeginsAnotherIsAnotherConnection) {
    // 127.0.0.1 is the beginning of 127.0.0.10: with the same port they are still two panels.
    state.Settings.DC9_Conn_Timeout = 600;
    state.Published.Publish(state.Settings);
    const uint16_t number = Open_Port_On_Test_Clock();
    const uint16_t shared_port = Free_Port();
    Panel_Link longer, shorter;
    // Both links use one local port; only the address text differs, and one address is the
    // beginning of the other.
    ASSERT_EQ(longer.Connect("127.0.0.1", number, 10s, "127.0.0.10", shared_port), "");
    ASSERT_TRUE(Process_Events_Until([&] { return port->Active_Connections() == 1; }));
    ASSERT_EQ(Exchange(longer, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    ASSERT_EQ(shorter.Connect("127.0.0.1", number, 10s, "127.0.0.1", shared_port), "");
    ASSERT_TRUE(Process_Events_Until([&] { return port->Active_Connections() == 2; }));
    // This accepted frame, on longer, must arm longer's slot only. If it armed shorter's, shorter
    // would keep its own countdown and outlast the fifth tick.
    ASSERT_EQ(Exchange(longer, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    // Shorter, which has sent nothing, has a countdown of 5, so it is closed on the fifth tick.
    for (int tick = 1; tick <= 4; ++tick)
        Tick();
    EXPECT_FALSE(shorter.Wait_Closed(0ms));
    Tick();
    EXPECT_TRUE(Closed_By_Receiver(shorter)) << "the silent one escaped its countdown";
    EXPECT_FALSE(longer.Wait_Closed(200ms)) << "the wrong connection was closed";
    // Longer still has its countdown of 600 and keeps working.
    EXPECT_EQ(Exchange(longer, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
}

// Each kind of line an outsider can flood: the first at once with its details, the rest counted
// and logged as one line per 10 s window, by the port's clock.
struct Flood_Case {
    const char* Name;
    const char* Max_Per_Address; // the setting
    bool Junk;                   // each connection sends bytes that hold no frame
    const char* Own_Line;        // the first occurrence's own line (a pattern)
    const char* Counted;         // the count line after its number
};

class Receiver_Flood_Lines : public Receiver_Slots_Test,
                             public testing::WithParamInterface<Flood_Case> {};

TEST_P(Receiver_Flood_Lines, FirstAtOnceThenOneCountLinePerWindow) {
    // The two kinds are a cap of 1 per address, where each new connection beside the held one is
    // refused, and junk sent on connections the port takes in.
    const Flood_Case& c = GetParam();
    ASSERT_EQ(Apply_Settings_Assignments(state.Settings,
                                         {std::string("DC9_Max_Per_Address=") + c.Max_Per_Address}),
              "");
    state.Published.Publish(state.Settings);
    const uint16_t number = Open_Port_On_Test_Clock();
    Show_Data_Log(); // each read shows there
    // The held connection fills the single place the cap of 1 allows. In the junk case it stays
    // the one other connection that occur waits to return to.
    std::vector<Panel_Link> held = Idle_Connections(number, 1);
    const QString counted = QString::fromLatin1(c.Counted);
    auto own_lines = [&] {
        return Log_Texts().filter(QRegularExpression(QString::fromLatin1(c.Own_Line))).size();
    };
    // Returns the count lines themselves, number first, newest first, so front() is the latest
    // window's count.
    auto count_lines = [&] {
        return Log_Texts().filter(
            QRegularExpression("^\\d+ " + QRegularExpression::escape(counted) + "$"));
    };
    // Occurrences: junk on new connections, or connections beyond the cap.
    int sent = 0;
    // In the junk case, each occurrence waits until the port has read its junk and has dropped the
    // connection after the close, so occurrences do not overlap.
    auto occur = [&](int times) {
        for (int i = 0; i < times; ++i) {
            Panel_Link link;
            ASSERT_EQ(link.Connect("127.0.0.1", number, 10s), "");
            if (c.Junk) {
                const std::string junk = "junk " + std::to_string(++sent);
                ASSERT_TRUE(link.Send(junk));
                ASSERT_TRUE(Read_By_The_Port(junk));
                link.Close();
                ASSERT_TRUE(Process_Events_Until([&] { return port->Active_Connections() == 1; }));
            } else {
                EXPECT_TRUE(Closed_By_Receiver(link));
            }
        }
    };
    // The held connection keeps its slot through the test's ticks.
    ASSERT_EQ(Exchange(held[0], Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    // Seven occurrences at time 0. The first is logged at once with its own line, and the other
    // six are counted.
    occur(7);
    ASSERT_TRUE(Process_Events_Until([&] { return own_lines() == 1; }));
    // One millisecond before the 10 s window ends, no count line may appear yet.
    now_ms = 9999;
    Tick();
    QTest::qWait(50);
    EXPECT_EQ(own_lines(), 1);
    EXPECT_TRUE(count_lines().isEmpty()) << "a count line before the window ended";
    // At 10000 the window has ended, and its count of 6 is logged as one line.
    now_ms = 10000;
    Tick();
    ASSERT_TRUE(Process_Events_Until([&] { return count_lines().size() == 1; }));
    EXPECT_EQ(count_lines().front(), "6 " + counted);
    // The next window: its occurrences are counted, not logged, and come as the next count.
    now_ms = 12000;
    // Three occurrences at 12000 belong to the window that started at 10000. Ticks up to 19999
    // give no line, and the one at 20000 logs "3".
    occur(3);
    Tick();
    now_ms = 19999;
    Tick();
    QTest::qWait(50);
    EXPECT_EQ(count_lines().size(), 1);
    now_ms = 20000;
    Tick();
    ASSERT_TRUE(Process_Events_Until([&] { return count_lines().size() == 2; }));
    EXPECT_EQ(count_lines().front(), "3 " + counted) << "newest first";
    EXPECT_EQ(own_lines(), 1);
    // A quiet window: nothing to count, no line; the next occurrence is logged at once again.
    now_ms = 40000;
    Tick();
    occur(1);
    EXPECT_TRUE(Process_Events_Until([&] { return own_lines() == 2; }));
    EXPECT_EQ(count_lines().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Receiver_Flood_Lines,
    testing::Values(
        Flood_Case{"RefusedBeyondTheCapPerAddress", "1", false,
                   "^Connection from IP: 127\\.0\\.0\\.1, port: \\d+ closed: the address "
                   "already holds 1 connections\\.$",
                   "connections refused in the last 10 s: the address holds the most connections "
                   "allowed from one address"},
        Flood_Case{"UnrecognisedData", "0", true,
                   "^Unrecognised data received from IP: 127\\.0\\.0\\.1, port: \\d+$",
                   "bursts of unrecognised data received in the last 10 s"}),
    [](const testing::TestParamInfo<Flood_Case>& p) { return p.param.Name; });

TEST_F(Receiver_Slots_Test, CapPerAddressCountsOnlyThatAddress) {
    // With a cap of 2 per address, the two held connections reach the cap for 127.0.0.1.
    ASSERT_EQ(Apply_Settings_Assignments(state.Settings, {"DC9_Max_Per_Address=2"}), "");
    state.Published.Publish(state.Settings);
    const uint16_t number = Open_Port_On_Test_Clock();
    std::vector<Panel_Link> held = Idle_Connections(number, 2);
    Panel_Link third;
    ASSERT_EQ(third.Connect("127.0.0.1", number, 10s), "");
    EXPECT_TRUE(Closed_By_Receiver(third)) << "a third connection from one address";
    Panel_Link other;
    ASSERT_EQ(other.Connect("127.0.0.1", number, 10s, "127.0.0.2"), "");
    EXPECT_EQ(Exchange(other, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    held[0].Close();
    ASSERT_TRUE(Process_Events_Until([&] { return port->Active_Connections() == 2; }));
    Panel_Link again;
    ASSERT_EQ(again.Connect("127.0.0.1", number, 10s), "");
    EXPECT_EQ(Exchange(again, Link_Test), "\nD2770014\"ACK\"0001R1L1#1234[]\r")
        << "a connection that ended gives its place back";
}

} // namespace
