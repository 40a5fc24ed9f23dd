// The key dialog of an object on the offscreen platform: a key entered as text or hex is saved
// to the key file and the table, shown again only by its size, and removed.
#include "receiver/account_key_dialog.h"

#include <cstring>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/dialogs.h"
#include "store/core/key_file.h"
#include "tests/support/qt_application.h"
#include "tests/support/temp_folder.h"

namespace {

class Key_Dialog : public ::testing::Test {
  protected:
    // The hooks capture each message's text and count beeps instead of showing anything. TearDown
    // clears them.
    void SetUp() override {
        Ensure_Application();
        Set_Dialog_Hooks({[this](const Dialog_Text& text) {
                              messages_.push_back(text.Text);
                              return true;
                          },
                          [this] { ++beeps_; }});
    }
    void TearDown() override { Set_Dialog_Hooks({}); }

    // EXPECT, not ASSERT: a missing child is reported and null is returned.
    template <typename T> T* Child(Account_Key_Dialog& dialog, const char* name) {
        T* child = dialog.findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    Temp_Folder folder_;
    // Each test gets its key file in its own temporary folder.
    std::string path_ = folder_.File("tavkey.dat");
    Key_Table keys_;
    QStringList messages_;
    int beeps_ = 0;
};

TEST_F(Key_Dialog, HexKeyIsSavedAndShownOnlyByItsSize) {
    Account_Key_Dialog dialog("1234", keys_, path_);
    EXPECT_EQ(Child<QLabel>(dialog, "Label_State")->text(), "Account 1234 uses the global key.");
    EXPECT_FALSE(Child<QPushButton>(dialog, "Button_Remove")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, "Button_Save")->isEnabled()) << "nothing typed";
    QLineEdit* edit = Child<QLineEdit>(dialog, "Edit_Key");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

    // 192 bits are 24 bytes, so the hex form is 48 digits. The size is picked before the hex mode.
    Child<QRadioButton>(dialog, "RadioButton_Key_192")->click();
    Child<QRadioButton>(dialog, "RadioButton_Key_Hex")->click();
    EXPECT_EQ(edit->maxLength(), 48);
    QTest::keyClicks(edit, "00112233445566778899AABBccddeeff0011223344556677");
    // maxLength refuses a 49th character.
    QTest::keyClicks(edit, "8"); // beyond the maximum length
    EXPECT_EQ(edit->text().size(), 48);
    // A text ending in non-hex is cut back to 46 characters with one beep.
    edit->setText(edit->text().left(46) + "zz"); // a paste that is not hex is cut, with a beep
    EXPECT_EQ(edit->text().size(), 46);
    EXPECT_EQ(beeps_, 1);
    // "77" brings the entry back to 48 digits. Lower- and uppercase hex give the same bytes.
    QTest::keyClicks(edit, "77");
    Child<QPushButton>(dialog, "Button_Save")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join("|").toStdString();

    const Key_File_Read read = Read_Key_File(path_);
    ASSERT_EQ(read.Status, Key_File_Status::Loaded);
    const Key_Record* own = keys_.Snapshot()->Find("1234");
    ASSERT_NE(own, nullptr);
    // AES_Mode is 2 for the 192-bit key here and 1 for the 128-bit key in the next test.
    EXPECT_EQ(own->AES_Mode, 2);
    const uint8_t expected[24] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
                                  0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(std::memcmp(own->Key, expected, 24), 0);
    // The record read back from the file matches the table's record byte for byte.
    EXPECT_EQ(std::memcmp(read.Keys.Find("1234"), own, sizeof *own), 0);

    // Opened again: the size only, an empty entry.
    Account_Key_Dialog again("1234", keys_, path_);
    EXPECT_EQ(Child<QLabel>(again, "Label_State")->text(), "Account 1234 has its own AES-192 key.");
    EXPECT_EQ(Child<QLineEdit>(again, "Edit_Key")->text(), "");
    EXPECT_TRUE(Child<QPushButton>(again, "Button_Remove")->isEnabled());
    Child<QPushButton>(again, "Button_Remove")->click();
    EXPECT_EQ(keys_.Snapshot()->Find("1234"), nullptr);
    EXPECT_EQ(Read_Key_File(path_).Keys.Size(), 0u);
}

TEST_F(Key_Dialog, TextKeyIsZeroPaddedToItsSize) {
    Account_Key_Dialog dialog("ABC", keys_, path_);
    Child<QRadioButton>(dialog, "RadioButton_Key_128")->click();
    QLineEdit* edit = Child<QLineEdit>(dialog, "Edit_Key");
    EXPECT_EQ(edit->maxLength(), 16);
    QTest::keyClicks(edit, "secret");
    Child<QPushButton>(dialog, "Button_Save")->click();
    const Key_Record* own = keys_.Snapshot()->Find("ABC");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->AES_Mode, 1);
    // "secret" is 6 bytes followed by 10 zero bytes, filling the 16-byte key.
    EXPECT_EQ(std::memcmp(own->Key, "secret\0\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(edit->text(), "") << "the key is not kept in the field";
}

TEST_F(Key_Dialog, KeyFileThatCannotBeWrittenChangesNothing) {
    // The folder "gone" does not exist, so saving to it fails.
    const std::string missing_folder = folder_.File("gone/tavkey.dat");
    Account_Key_Dialog dialog("1234", keys_, missing_folder);
    QTest::keyClicks(Child<QLineEdit>(dialog, "Edit_Key"), "secret");
    Child<QPushButton>(dialog, "Button_Save")->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains("cannot be written")) << messages_[0].toStdString();
    // The error text does not contain the typed key.
    EXPECT_FALSE(messages_[0].contains("secret"));
    // A failed save leaves the table empty.
    EXPECT_EQ(keys_.Snapshot()->Size(), 0u);
}

} // namespace
