// The port list of the automation tab: which COM names it offers, which one it selects, and
// what the operator's choice stores.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/automation/serial_window_fixture.h"

namespace {

// COM1 and COM3 free, COM2 held by another program.
struct Port_List : Serial_Window_Fixture {
    Pty_Pair com1, com2, com3;
    Serial_Port other_program;

    void SetUp() override {
        Serial_Window_Fixture::SetUp();
        Link_Com("COM1", com1.Path());
        Link_Com("COM2", com2.Path());
        Link_Com("COM3", com3.Path());
        Open_On(other_program, com2);
    }

    // COM_Nr in memory and in the settings file.
    void Saved_COM_Nr(const char* name) {
        Put_Text(state.Settings.COM_Nr, name);
        Save_Settings(state.Settings_Path, state.Settings);
    }
};

struct Selection_Case {
    const char* name;
    const char* com_nr;
    int selected;
    const char* shown;
    const char* com_nr_after;
    bool unsaved;
};

struct Port_Selection : Port_List, testing::WithParamInterface<Selection_Case> {};

} // namespace

TEST_P(Port_Selection, ListsTheFreePortsAndSelectsComNr) {
    const Selection_Case& c = GetParam();
    Saved_COM_Nr(c.com_nr);
    Show_Automation_Tab();
    EXPECT_EQ(Listed(), (QStringList{"COM1", "COM3"}));
    EXPECT_EQ(form->ComboBox_COM_Nr->currentIndex(), c.selected);
    EXPECT_EQ(form->ComboBox_COM_Nr->currentText(), c.shown);
    EXPECT_EQ(COM_Nr(), c.com_nr_after);
    EXPECT_EQ(form->BitBtn_Save->isEnabled(), c.unsaved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Port_Selection,
    testing::Values(Selection_Case{"First", "COM1", 0, "COM1", "COM1", false},
                    Selection_Case{"Second", "COM3", 1, "COM3", "COM3", false},
                    Selection_Case{"HeldPortSelectsNothing", "COM2", -1, "", "COM2", false},
                    Selection_Case{"MissingPortSelectsNothing", "COM9", -1, "", "COM9", false},
                    // Taken in memory only: the settings differ from the file.
                    Selection_Case{"EmptyTakesTheFirstFreePort", "", 0, "COM1", "COM1", true}),
    [](const testing::TestParamInfo<Selection_Case>& instance) { return instance.param.name; });

TEST_F(Port_List, WhileTheLinkPortIsOpenTheListIsNotRescanned) {
    Saved_COM_Nr("COM3");
    // Open before the first scan: nothing listed, the open port's name shown.
    Open_On(port, com3);
    Show_Automation_Tab();
    EXPECT_TRUE(Listed().isEmpty());
    EXPECT_EQ(form->ComboBox_COM_Nr->currentText(), "COM3");

    port.Close();
    Show_Automation_Tab();
    ASSERT_EQ(Listed(), (QStringList{"COM1", "COM3"}));

    // A new port and the link's own port in use: the list keeps its entries.
    Pty_Pair com4;
    Link_Com("COM4", com4.Path());
    Open_On(port, com3);
    Show_Automation_Tab();
    EXPECT_EQ(Listed(), (QStringList{"COM1", "COM3"}));
    EXPECT_EQ(form->ComboBox_COM_Nr->currentIndex(), 1);
    EXPECT_EQ(COM_Nr(), "COM3");

    port.Close();
    Show_Automation_Tab();
    EXPECT_EQ(Listed(), (QStringList{"COM1", "COM3", "COM4"}));
}

TEST_F(Port_List, PickingAPortStoresIt) {
    Saved_COM_Nr("COM1");
    Show_Automation_Tab();
    form->ComboBox_COM_Nr->setCurrentIndex(1);
    EXPECT_EQ(COM_Nr(), "COM3");
    EXPECT_TRUE(form->BitBtn_Save->isEnabled());
    form->ComboBox_COM_Nr->setCurrentIndex(0);
    EXPECT_EQ(COM_Nr(), "COM1");
    EXPECT_FALSE(form->BitBtn_Save->isEnabled());
}

TEST_F(Port_List, TypedNamesAreStoredUpToFiveCharacters) {
    Saved_COM_Nr("COM1");
    Show_Automation_Tab();
    const struct {
        QString typed;
        std::vector<char> field; // all 6 bytes
    } cases[] = {
        {"COM12", {'C', 'O', 'M', '1', '2', 0}},
        {"COM123456", {'C', 'O', 'M', '1', '2', 0}},
        {"c7", {'c', '7', 0, 0, 0, 0}},
        {QString::fromUtf8("CÖM"), {'C', char(0xD6), 'M', 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0}},
    };
    QLineEdit* edit = form->ComboBox_COM_Nr->lineEdit();
    for (const auto& c : cases) {
        edit->clear();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(std::vector<char>(state.Settings.COM_Nr, state.Settings.COM_Nr + 6), c.field)
            << c.typed.toStdString();
        EXPECT_EQ(form->BitBtn_Save->isEnabled(), true) << c.typed.toStdString();
    }
}
