/*
 * Runs a dialog that sets or removes one account's own key in the key table. The two radio groups
 * choose size and format, and any click on them restarts entry through Start_Entry, which resets
 * the field's maximum length and reruns Edit_KeyChange. Edit_KeyChange re-encodes the typed text
 * into key_ on each change. Save and Remove each write through Key_Table::Change and then report
 * from the outcome. key_ is zeroed before each re-entry, after a save and in the destructor.
 */
#include "receiver/account_key_dialog.h"

#include <cstring>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/log_line.h"
#include "platform/os_error.h"
#include "receiver/core/key_entry.h"

namespace {

// Latin-1 maps each byte to one character, so no byte sequence is decoded as UTF-8.
QString Account_Text(const std::string& account) {
    return QString::fromLatin1(account);
}

void Show_Write_Error(const std::string& path, int error, QWidget* parent) {
    Show_Message(QStringLiteral("The key file %1 cannot be written: %2. Nothing changed.")
                     .arg(QString::fromStdString(path),
                          QString::fromStdString(platform::Os_Error_Text(error))),
                 Program_Title, QMessageBox::Warning, parent);
}

} // namespace

Account_Key_Dialog::Account_Key_Dialog(std::string account, Key_Table& keys, std::string key_path,
                                       QWidget* parent)
    : QDialog(parent), account_(std::move(account)), keys_(keys), key_path_(std::move(key_path)),
      Label_State(new QLabel(this)),
      RadioButton_Key_128(new QRadioButton(QStringLiteral("AES-128"), this)),
      RadioButton_Key_192(new QRadioButton(QStringLiteral("AES-192"), this)),
      RadioButton_Key_256(new QRadioButton(QStringLiteral("AES-256"), this)),
      RadioButton_Key_Text(new QRadioButton(QStringLiteral("Text"), this)),
      RadioButton_Key_Hex(new QRadioButton(QStringLiteral("Hex"), this)),
      Edit_Key(new QLineEdit(this)), Button_Save(new QPushButton(QStringLiteral("Save"), this)),
      Button_Remove(new QPushButton(QStringLiteral("Remove key"), this)) {
    setObjectName("Account_Key_Dialog");
    setWindowTitle(QStringLiteral("Key of account ") + Account_Text(account_));
    Label_State->setObjectName("Label_State");
    RadioButton_Key_128->setObjectName("RadioButton_Key_128");
    RadioButton_Key_192->setObjectName("RadioButton_Key_192");
    RadioButton_Key_256->setObjectName("RadioButton_Key_256");
    RadioButton_Key_Text->setObjectName("RadioButton_Key_Text");
    RadioButton_Key_Hex->setObjectName("RadioButton_Key_Hex");
    Edit_Key->setObjectName("Edit_Key");
    // Password echo hides the key while it is typed.
    Edit_Key->setEchoMode(QLineEdit::Password);
    Button_Save->setObjectName("Button_Save");
    Button_Remove->setObjectName("Button_Remove");

    // The two groups keep size and format exclusive, each within its own row only.
    auto* sizes = new QButtonGroup(this);
    auto* formats = new QButtonGroup(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Key size:"), this), 0, 0);
    int column = 1;
    for (QRadioButton* button : {RadioButton_Key_128, RadioButton_Key_192, RadioButton_Key_256}) {
        sizes->addButton(button);
        grid->addWidget(button, 0, column++);
    }
    grid->addWidget(new QLabel(QStringLiteral("Format:"), this), 1, 0);
    formats->addButton(RadioButton_Key_Text);
    formats->addButton(RadioButton_Key_Hex);
    grid->addWidget(RadioButton_Key_Text, 1, 1);
    grid->addWidget(RadioButton_Key_Hex, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("New key:"), this), 2, 0);
    grid->addWidget(Edit_Key, 2, 1, 1, 3);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(Button_Save, QDialogButtonBox::AcceptRole);
    buttons->addButton(Button_Remove, QDialogButtonBox::DestructiveRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label_State);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // The defaults are set before the groups are connected, so no entry starts until the explicit
    // Start_Entry below.
    RadioButton_Key_256->setChecked(true);
    RadioButton_Key_Text->setChecked(true);
    connect(sizes, &QButtonGroup::buttonClicked, this, &Account_Key_Dialog::Start_Entry);
    connect(formats, &QButtonGroup::buttonClicked, this, &Account_Key_Dialog::Start_Entry);
    connect(Edit_Key, &QLineEdit::textChanged, this, &Account_Key_Dialog::Edit_KeyChange);
    connect(Button_Save, &QPushButton::clicked, this, &Account_Key_Dialog::Button_SaveClick);
    connect(Button_Remove, &QPushButton::clicked, this, &Account_Key_Dialog::Button_RemoveClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Sets the length limit for the default size and format and leaves Save disabled, since the
    // field is empty.
    Start_Entry();
    Show_State();
}

Account_Key_Dialog::~Account_Key_Dialog() {
    // Clears the entered key bytes when the dialog ends, whether or not they were saved.
    std::memset(key_, 0, sizeof key_);
}

uint8_t Account_Key_Dialog::AES_Mode() const {
    // Gives modes 1, 2 and 3 for 128, 192 and 256 bits; if no button is checked, it falls through
    // to 3.
    return RadioButton_Key_128->isChecked() ? 1 : RadioButton_Key_192->isChecked() ? 2 : 3;
}

bool Account_Key_Dialog::Hex_Format() const {
    return RadioButton_Key_Hex->isChecked();
}

// What the account has now: the size of its own key, never the key.
void Account_Key_Dialog::Show_State() {
    // Find gives the account's own record in the current snapshot, or null if it has none.
    const Key_Record* own = keys_.Snapshot()->Find(account_);
    Label_State->setText(
        own ? QStringLiteral("Account %1 has its own %2 key.")
                  .arg(Account_Text(account_), QString::fromLatin1(Key_Size_Name(own->AES_Mode)))
            : QStringLiteral("Account %1 uses the global key.").arg(Account_Text(account_)));
    // Remove is offered only when the account has its own key.
    Button_Remove->setEnabled(own != nullptr);
}

// A new key size or format starts the entry again: what was typed is not re-read another way.
void Account_Key_Dialog::Start_Entry() {
    Edit_Key->clear();
    // The limit depends on both size and format.
    Edit_Key->setMaxLength(Key_Field_Max_Length(AES_Mode(), Hex_Format()));
    Edit_KeyChange();
}

void Account_Key_Dialog::Edit_KeyChange() {
    const QByteArray text = Edit_Key->text().toLatin1();
    const std::string_view view(text.constData(), size_t(text.size()));
    // Zeroing first means a shorter entry leaves no tail of the previous one in key_.
    std::memset(key_, 0, sizeof key_);
    if (!Hex_Format()) {
        Enter_Key_Text(key_, view);
    } else {
        // taken is how many characters the hex reader used. For example, with 5 characters typed
        // and 4 taken, the field is cut back to 4 and the dialog beeps.
        const size_t taken = Enter_Key_Hex(key_, view, Key_Size_Of(AES_Mode()));
        if (taken < view.size()) {
            Edit_Key->setText(Edit_Key->text().left(qsizetype(taken)));
            System_Beep();
            return; // the shorter text is taken by its own change
        }
    }
    // Save is enabled only while the field holds text.
    Button_Save->setEnabled(!text.isEmpty());
}

void Account_Key_Dialog::Button_SaveClick() {
    const uint8_t mode = AES_Mode();
    // The change goes through the key file; a nonzero result is an OS error number for the
    // message.
    const int error =
        keys_.Change(key_path_, [&](Account_Keys& keys) { return keys.Set(account_, mode, key_); });
    // The key bytes and the field are cleared whether or not the write succeeded. Clearing the
    // field reruns Edit_KeyChange, which disables Save.
    std::memset(key_, 0, sizeof key_);
    Edit_Key->clear();
    if (error != 0) {
        Show_Write_Error(key_path_, error, this);
        return;
    }
    // A write that succeeded but left the account without a record means Set did not add it. That
    // case is reported as a full table.
    if (keys_.Snapshot()->Find(account_) == nullptr) {
        Show_Message(QStringLiteral("The key table is full: %1 accounts have their own key.")
                         .arg(Max_Account_Keys),
                     Program_Title, QMessageBox::Warning, this);
        return;
    }
    Log_Line(QStringLiteral("Account %1 has its own %2 key now.")
                 .arg(Account_Text(account_), QString::fromLatin1(Key_Size_Name(mode))));
    // accept closes the modal dialog and ends exec in Edit_Account_Key.
    accept();
}

void Account_Key_Dialog::Button_RemoveClick() {
    const int error =
        keys_.Change(key_path_, [&](Account_Keys& keys) { return keys.Remove(account_); });
    if (error != 0) {
        Show_Write_Error(key_path_, error, this);
        return;
    }
    Log_Line(QStringLiteral("Account %1 uses the global key again.").arg(Account_Text(account_)));
    accept();
}

void Edit_Account_Key(QWidget* parent, const std::string& account, Key_Table& keys,
                      const std::string& key_path) {
    // The dialog lives on the stack for the duration of the blocking exec.
    Account_Key_Dialog dialog(account, keys, key_path, parent);
    dialog.exec();
}
