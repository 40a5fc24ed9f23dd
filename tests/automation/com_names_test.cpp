#include "automation/core/com_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/ioctl.h>

#include "automation/core/serial_port.h"
#include "tests/automation/pty_pair.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A data folder with an empty dosdevices folder and an empty device root, removed afterwards.
class Com_Folders : public testing::Test {
  protected:
    Com_Folders() {
        fs::create_directories(Data() / "dosdevices");
        fs::create_directories(Dev());
    }

    fs::path Data() const { return root_ / "data"; }
    fs::path Dev() const { return root_ / "dev"; }
    void Link(const std::string& name, const fs::path& target) {
        fs::create_symlink(target, Data() / "dosdevices" / name);
    }

  private:
    Temp_Folder folder_;
    fs::path root_ = folder_.Path();
};

struct Path_Case {
    const char* name;
    const char* expected; // under the temporary root
};

class Default_Path : public Com_Folders, public testing::WithParamInterface<Path_Case> {};

} // namespace

TEST_P(Default_Path, IsTheDevDeviceOrTheDosdevicesLink) {
    EXPECT_EQ(Com_Device_Path(Data(), Dev(), GetParam().name),
              Data().parent_path() / GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Default_Path,
    testing::Values(Path_Case{"COM1", "dev/ttyS0"}, Path_Case{"COM32", "dev/ttyS31"},
                    Path_Case{"COM33", "dev/ttyUSB0"}, Path_Case{"COM48", "dev/ttyUSB15"},
                    Path_Case{"COM49", "dev/ttyACM0"}, Path_Case{"COM64", "dev/ttyACM15"},
                    Path_Case{"com7", "dev/ttyS6"}, Path_Case{"COM65", "data/dosdevices/com65"},
                    Path_Case{"COM0", "data/dosdevices/com0"},
                    Path_Case{"COM01", "data/dosdevices/com01"},
                    Path_Case{"COM", "data/dosdevices/com"},
                    Path_Case{"COM1A", "data/dosdevices/com1a"},
                    Path_Case{"LPT1", "data/dosdevices/lpt1"}));

TEST_F(Com_Folders, DosdevicesLinkTakesPrecedenceEvenWhenItDangles) {
    std::ofstream(Dev() / "ttyS0").put('x');
    std::ofstream(Dev() / "ttyS1").put('x');
    Link("com1", Dev() / "missing");
    Link("com2", Dev() / "ttyS1");
    EXPECT_EQ(Com_Device_Path(Data(), Dev(), "COM1"), Data() / "dosdevices" / "com1");
    EXPECT_FALSE(Com_Name_Defined(Data(), Dev(), "COM1"));
    EXPECT_TRUE(Com_Name_Defined(Data(), Dev(), "COM2"));
    EXPECT_FALSE(Com_Name_Defined(Data(), Dev(), "COM3"));
}

TEST_F(Com_Folders, ListsTheDefinedPortsThatAreFree) {
    Pty_Pair com1, com2, com3, com5, usb0;
    Link("com1", com1.Path());
    Link("com2", com2.Path());
    Link("com3", com3.Path());
    Link("com4", Dev()); // defined, but no device that opens
    Link("com5", com5.Path());
    fs::create_symlink(usb0.Path(), Dev() / "ttyUSB0");
    Serial_Port held; // COM2 is ours and open
    Open_On(held, com2);
    ASSERT_EQ(::ioctl(com5.Slave(), TIOCEXCL), 0); // COM5 is another program's
    EXPECT_EQ(Com_Ports_Available(Data(), Dev()),
              (std::vector<std::string>{"COM1", "COM3", "COM33"}));
    // Testing a port leaves it free for the link.
    Serial_Port port;
    Open_On(port, com1);
    EXPECT_TRUE(port.Is_Open());
}

namespace {

struct Selection_Case {
    const char* name;
    std::vector<std::string> listed;
    const char* com_nr;
    int selected;
    const char* com_nr_after;
};

class Com_Selection : public testing::TestWithParam<Selection_Case> {};

} // namespace

TEST_P(Com_Selection, SelectsComNrAndFillsAnEmptyOne) {
    char com_nr[sizeof(Settings_Record::COM_Nr)] = {};
    std::strncpy(com_nr, GetParam().com_nr, sizeof com_nr - 1);
    EXPECT_EQ(Select_Com_Port(GetParam().listed, com_nr), GetParam().selected);
    char expected[sizeof com_nr] = {};
    std::strncpy(expected, GetParam().com_nr_after, sizeof expected - 1);
    EXPECT_EQ(std::memcmp(com_nr, expected, sizeof com_nr), 0) << com_nr;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Com_Selection,
    testing::Values(Selection_Case{"Listed", {"COM1", "COM3"}, "COM3", 1, "COM3"},
                    Selection_Case{"First", {"COM1", "COM3"}, "COM1", 0, "COM1"},
                    Selection_Case{"HeldPortNotListed", {"COM1", "COM3"}, "COM2", -1, "COM2"},
                    Selection_Case{"ExactNameOnly", {"COM1", "COM3"}, "com3", -1, "com3"},
                    Selection_Case{"EmptyTakesTheFirst", {"COM12", "COM3"}, "", 0, "COM12"},
                    Selection_Case{"EmptyWithNothingListed", {}, "", -1, ""}),
    [](const testing::TestParamInfo<Selection_Case>& instance) { return instance.param.name; });
