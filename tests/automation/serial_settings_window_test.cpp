// The "Serial Port Settings" window: opened from the automation tab, the baud rate chosen or
// typed into COM_Baud, and the automation tab's refresh of its list.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "automation/serial_settings_window.h"
#include "tests/automation/serial_window_fixture.h"

namespace {

const QStringList Baud_List = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};

struct Com_Settings : Serial_Window_Fixture {
    TForm_Com_Settings* window() const { return controls.Com_Settings; }

    QStringList Items() const {
        QStringList items;
        for (int i = 0; i < window()->ComboBox_COM_Baud->count(); ++i)
            items << window()->ComboBox_COM_Baud->itemText(i);
        return items;
    }

    void Saved_Baud(int32_t baud) {
        state.Settings.COM_Baud = baud;
        Save_Settings(state.Settings_Path, state.Settings);
    }
};

} // namespace

TEST_F(Com_Settings, OpensBesideTheMainWindowAndClosesWithOk) {
    form->show();
    QTest::mouseClick(form->Button_Com_Settings, Qt::LeftButton);
    ASSERT_TRUE(window()->isVisible());
    EXPECT_FALSE(window()->isModal());
    EXPECT_EQ(window()->windowTitle(), "Serial Port Settings");
    EXPECT_TRUE(window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_GE(window()->width(), 254);
    EXPECT_GE(window()->height(), 132);
    EXPECT_EQ(Items(), Baud_List);
    const struct {
        QLabel* label;
        QLineEdit* edit;
        const char* caption;
        const char* value;
    } fixed[] = {
        {window()->Label1, window()->Edit1, "Data Bits :", "8"},
        {window()->Label2, window()->Edit2, "Stop Bits :", "1"},
        {window()->Label4, window()->Edit3, "Parity :", "None"},
        {window()->Label5, window()->Edit4, "Flow Control :", "None"},
    };
    for (const auto& f : fixed) {
        EXPECT_EQ(f.label->text(), f.caption);
        EXPECT_EQ(f.edit->text(), f.value);
        EXPECT_FALSE(f.edit->isEnabled()) << f.caption;
    }
    EXPECT_EQ(window()->Label3->text(), "Baud Rate :");
    // The main window still takes input.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QTest::mouseClick(window()->Button1, Qt::LeftButton);
    EXPECT_FALSE(window()->isVisible());
}

TEST_F(Com_Settings, ChosenRateIsStored) {
    Saved_Baud(9600);
    form->Refresh_Mon_OutExecute();
    const struct {
        int index;
        int32_t baud;
        bool unsaved;
    } cases[] = {{0, 1200, true}, {7, 115200, true}, {3, 9600, false}, {4, 19200, true}};
    for (const auto& c : cases) {
        window()->ComboBox_COM_Baud->setCurrentIndex(c.index);
        EXPECT_EQ(state.Settings.COM_Baud, c.baud) << c.index;
        EXPECT_EQ(form->BitBtn_Save->isEnabled(), c.unsaved) << c.index;
    }
}

TEST_F(Com_Settings, TypedRateIsStoredAndOnlyDigitsAreTaken) {
    const struct {
        const char* typed;
        const char* shown;
        int32_t baud;
    } cases[] = {
        {"250000", "250000", 250000},
        {"96x00", "9600", 9600}, // the letter is refused
        {"abc", "", 4800},       // nothing typed: the rate stays
    };
    QLineEdit* edit = window()->ComboBox_COM_Baud->lineEdit();
    for (const auto& c : cases) {
        Saved_Baud(4800);
        edit->clear();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(edit->text(), c.shown) << c.typed;
        EXPECT_EQ(state.Settings.COM_Baud, c.baud) << c.typed;
    }
}

TEST_F(Com_Settings, TabRefreshShowsTheRateAndLocksTheListWhileALinkIsOpen) {
    const struct {
        uint8_t mon_port_open;
        int32_t baud;
        bool enabled;
        int index;
    } cases[] = {
        {0, 38400, true, 5},
        {1, 1200, false, 0},
        {2, 115200, false, 7},
        {0, 250000, true, -1},
    };
    for (const auto& c : cases) {
        // Whatever was typed before is replaced by the setting.
        window()->ComboBox_COM_Baud->setEditText("777");
        state.Settings.Mon_Port_Open = c.mon_port_open;
        Saved_Baud(c.baud);
        form->Refresh_Mon_OutExecute();
        EXPECT_EQ(Items(), Baud_List);
        EXPECT_EQ(window()->ComboBox_COM_Baud->currentText(), QString::number(c.baud));
        EXPECT_EQ(window()->ComboBox_COM_Baud->currentIndex(), c.index) << c.baud;
        EXPECT_EQ(window()->ComboBox_COM_Baud->isEnabled(), c.enabled) << int(c.mon_port_open);
        EXPECT_EQ(state.Settings.COM_Baud, c.baud);
        EXPECT_FALSE(form->BitBtn_Save->isEnabled());
    }
}
