#pragma once
// The "Key" dialog of an object in the object list: sets, replaces or removes the account's own
// AES key. The key is entered as on the "DC-09 Receiver" tab (key size 128, 192 or 256, as text
// or as hex digits, hidden while typed); once saved it is never shown again, only its size.
// The change is written to the key file first and takes effect at once (a new snapshot of the
// key table); a change that cannot be written changes nothing.
#include <cstdint>
#include <string>

#include <QDialog>

#include "store/core/key_table.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class Account_Key_Dialog : public QDialog {
    Q_OBJECT
  public:
    Account_Key_Dialog(std::string account, Key_Table& keys, std::string key_path,
                       QWidget* parent = nullptr);
    ~Account_Key_Dialog() override;

  private:
    uint8_t AES_Mode() const;
    bool Hex_Format() const;
    void Show_State();
    void Start_Entry();
    void Edit_KeyChange();
    void Button_SaveClick();
    void Button_RemoveClick();

    const std::string account_;
    Key_Table& keys_;
    const std::string key_path_;
    uint8_t key_[32]{};
    QLabel* Label_State;
    QRadioButton* RadioButton_Key_128;
    QRadioButton* RadioButton_Key_192;
    QRadioButton* RadioButton_Key_256;
    QRadioButton* RadioButton_Key_Text;
    QRadioButton* RadioButton_Key_Hex;
    QLineEdit* Edit_Key;
    QPushButton* Button_Save;
    QPushButton* Button_Remove;
};

// Runs the dialog for the account on the receiver's key table and key file.
void Edit_Account_Key(QWidget* parent, const std::string& account, Key_Table& keys,
                      const std::string& key_path);
