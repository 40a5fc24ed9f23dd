// The object list window on the offscreen platform: cell texts, lost rows, the time-out edit,
// deletions, and the supervision timer with Object_Change_Event.
#include "store/object_list_window.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "store/core/key_file.h"
#include "store/core/object_table.h"
#include "store/object_list_model.h"
#include "tests/store/grid_fit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono_literals;

namespace {

// Expected horizontal header texts in column order; the trash column (10) has an empty header and
// the key column comes last, making 12 columns in all.
const char* const headers[] = {"Time / Date",
                               "Account Number",
                               "Receiver Number",
                               "Line Number",
                               "Qualifier + Event",
                               "Group / Partition",
                               "Zone / User",
                               "IP Address",
                               "Signal Quality",
                               "Ping Timeout",
                               "",
                               "Key"};

// Model column indices the tests click and read: the time-out edit opens over column 9, the trash
// icon sits in column 10, and the key size shows in column 11.
constexpr int Timeout_Column = 9;
constexpr int Trash_Column = 10;
constexpr int Key_Column = 11;

// True when every byte is zero, and also for an empty span; used to tell whether the table in
// memory or the object file was cleared.
bool All_Zero(std::span<const std::byte> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

// Within the blending of antialiased text.
bool Near(const QColor& a, const QColor& b) {
    // Each channel may differ by up to 40, so pixels blended between text and background still
    // count as the text colour.
    return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40 &&
           std::abs(a.blue() - b.blue()) <= 40;
}

// Fixture sharing one table, object file, store mutex, change event and gate with the window under
// test, the same way the receiver thread shares them in the program.
class Object_List_Window : public ::testing::Test {
  protected:
    void SetUp() override {
        // Loading an absent file leaves a zeroed object file at path_, which the file checks below
        // read; an empty string means the load succeeded.
        ASSERT_EQ(Load_Object_Table(path_, *table_), "");
        // Questions are recorded instead of shown, so no modal box blocks the test; answer_ starts
        // false, so every question is refused unless a test sets it.
        window_.Confirm = [this](const Question& question) {
            questions_.push_back(question);
            return answer_;
        };
        // The tests drive supervision themselves, tick by tick.
        Timer()->stop();
    }

    // Waiting for activation is needed because mouse clicks and key presses sent before the window
    // is active may not reach the grid or the edit box.
    void Show() {
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    // The record is zeroed first so no field keeps data from an earlier Put; the countdown is the
    // time-out in seconds, e.g. 6 minutes gives 360.
    Object_Record& Put(uint32_t index, const char* account, uint32_t timeout = 6,
                       const char* qualifier_event = "1130", uint8_t quality = 255) {
        Object_Record& record = table_->Record[index];
        record = Object_Record{};
        // Column 0's expected time text in the cell cases is derived from this fixed value.
        record.Last_Event_Time = 1700000000;
        std::strcpy(record.Account_Number, account);
        std::strcpy(record.Receiver_Number, "12");
        std::strcpy(record.Line_Number, "3");
        std::strcpy(record.Qualifier_Event, qualifier_event);
        std::strcpy(record.Group_Partition, "01");
        std::strcpy(record.Zone_User, "005");
        std::strcpy(record.IP_Address, "10.0.0.7");
        record.Signal_Quality = quality;
        record.Ping_Timeout = timeout;
        record.Ping_Countdown = timeout * 60;
        return record;
    }

    // Looked up by object name; null if the window has no child of that name.
    QTimer* Timer() const { return window_.findChild<QTimer*>("Timer_Ping_Update"); }
    // One second as the program runs it: the receiver thread's supervision tick, then the
    // window's timer.
    void Supervise() {
        // The tick runs first, so an event it sets is already visible to the window's timer
        // handler in the same simulated second.
        if (Ping_Tick(*table_, path_, store_mutex_)) change_.Set();
        window_.Timer_Ping_UpdateTimer();
    }
    QTableView* Grid() const { return window_.findChild<QTableView*>("StringGrid_Latest_Events"); }
    QLineEdit* Edit() const { return window_.findChild<QLineEdit*>("Edit_Tmr"); }
    int Rows() const { return Grid()->model()->rowCount(); }
    QModelIndex Index(int row, int column) const { return Grid()->model()->index(row, column); }
    QString Cell(int row, int column) const { return Index(row, column).data().toString(); }
    QString Count() const { return window_.findChild<QLabel*>("StatusBar1_Panel0")->text(); }

    // Clicks the centre of the cell's rectangle in viewport coordinates, so the cell must be
    // scrolled into view.
    void Click(int row, int column) {
        QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, {},
                          Grid()->visualRect(Index(row, column)).center());
    }

    // The record as saved in the object file.
    Object_Record Saved(uint32_t index) const {
        // Records lie back to back from offset 0, so record n starts at n * sizeof(Object_Record);
        // the file must be at least that long.
        const std::vector<std::byte> file = Read_Bytes<std::byte>(path_);
        Object_Record record;
        std::memcpy(&record, file.data() + index * sizeof(Object_Record), sizeof record);
        return record;
    }

    Temp_Folder folder_;
    const std::string path_ = folder_.File("latevn.dat");
    std::unique_ptr<Object_Table> table_ = std::make_unique<Object_Table>();
    std::mutex store_mutex_;
    platform::Event change_{platform::Event::Reset::Automatic, false};
    platform::Event gate_{platform::Event::Reset::Manual, true};
    TForm_Latest_Events window_{*table_, path_, store_mutex_, change_, gate_};
    std::vector<Question> questions_;
    bool answer_ = false;
};

// Uses a path in a folder that does not exist, so the window is built without any object file; the
// timer must already be ticking once a second while the window is hidden.
TEST(Object_List_Supervision, TimerRunsFromCreationWhileHidden) {
    auto table = std::make_unique<Object_Table>();
    std::mutex store_mutex;
    platform::Event change{platform::Event::Reset::Automatic, false};
    platform::Event gate{platform::Event::Reset::Manual, true};
    TForm_Latest_Events window{*table, "/nonexistent/latevn.dat", store_mutex, change, gate};
    auto* timer = window.findChild<QTimer*>("Timer_Ping_Update");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    window.Stop_Supervision();
    EXPECT_FALSE(timer->isActive());
}

// Even with no objects, the grid shows one blank row and no trash icon, and the count reads zero.
TEST_F(Object_List_Window, EmptyTableShowsHeaderOneBlankRowAndCountZero) {
    Show();
    EXPECT_EQ(window_.windowTitle(), "Object List");
    ASSERT_EQ(Grid()->model()->columnCount(), 12);
    for (int column = 0; column < 12; ++column) {
        EXPECT_EQ(Grid()->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
        EXPECT_EQ(Cell(0, column), "");
    }
    EXPECT_TRUE(Index(0, Trash_Column).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Count(), "Number of objects: 0");
}

// One parameterized case: the record's qualifier, signal quality and time-out, plus the column to
// read and the text expected there.
struct Cell_Case {
    const char* Qualifier_Event;
    uint8_t Quality;
    uint32_t Timeout;
    int Column;
    const char* Text;
};

class Object_List_Cells : public Object_List_Window,
                          public ::testing::WithParamInterface<Cell_Case> {};

TEST_P(Object_List_Cells, ShowTheRecord) {
    const Cell_Case& c = GetParam();
    Put(0, "1234", c.Timeout, c.Qualifier_Event, c.Quality);
    Show();
    EXPECT_EQ(Cell(0, c.Column), c.Text);
}

// Traced: qualifier "1130" splits into " 1   130" and "NULL" shows as " PING"; quality 255 shows
// an empty cell, while 0, 100 and even 101 show as " N %"; the time-out always shows as "N min", 0
// included.
INSTANTIATE_TEST_SUITE_P(
    Texts, Object_List_Cells,
    ::testing::Values(Cell_Case{"1130", 255, 6, 0, "22:13:20   2023-11-14"},
                      Cell_Case{"1130", 255, 6, 1, "1234"}, Cell_Case{"1130", 255, 6, 2, "12"},
                      Cell_Case{"1130", 255, 6, 3, "3"}, Cell_Case{"1130", 255, 6, 4, " 1   130"},
                      Cell_Case{"NULL", 255, 6, 4, " PING"}, Cell_Case{"1130", 255, 6, 5, "01"},
                      Cell_Case{"1130", 255, 6, 6, "005"}, Cell_Case{"1130", 255, 6, 7, "10.0.0.7"},
                      Cell_Case{"1130", 255, 6, 8, ""}, Cell_Case{"1130", 100, 6, 8, " 100 %"},
                      Cell_Case{"1130", 101, 6, 8, " 101 %"}, Cell_Case{"1130", 0, 6, 8, " 0 %"},
                      Cell_Case{"1130", 255, 6, 9, "6 min"},
                      Cell_Case{"1130", 255, 70, 9, "70 min"},
                      Cell_Case{"1130", 255, 0, 9, "0 min"}, Cell_Case{"1130", 255, 6, 10, ""}));

// Rows run up to the last used record, so objects at 0 and 2 give three rows; the free record 1
// shows blanks with no trash icon and is not counted.
TEST_F(Object_List_Window, RowsRunToTheLastObjectAndTrashShowsOnUsedRows) {
    Put(0, "A");
    Put(2, "C");
    Show();
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Count(), "Number of objects: 2");
    EXPECT_FALSE(Index(0, Trash_Column).data(Qt::DecorationRole).isNull());
    EXPECT_TRUE(Index(1, Trash_Column).data(Qt::DecorationRole).isNull());
    EXPECT_EQ(Cell(1, 1), "");
    EXPECT_FALSE(Index(2, Trash_Column).data(Qt::DecorationRole).isNull());
}

// Whether row 0's object is marked lost and whether row 0 is the selected row.
struct Colour_Case {
    bool Lost;
    bool Selected;
};

class Object_List_Colours : public Object_List_Window,
                            public ::testing::WithParamInterface<Colour_Case> {};

// The painted cell: its background beside the text, and whether the text colour appears.
TEST_P(Object_List_Colours, PaintTheRow) {
    const Colour_Case& c = GetParam();
    // Row 1 exists so that selecting it leaves row 0 unselected in the cases with Selected false.
    Put(0, "1234").Ping_State = c.Lost ? Ping_Lost : 0;
    Put(1, "5678");
    Show();
    Grid()->selectRow(c.Selected ? 0 : 1);
    const QPalette& colours = Grid()->palette();
    // Expected colours: a lost row is red whatever the selection; a selected row that is not lost
    // is near white; otherwise the palette's base. Lost and selected text is yellow, lost text
    // uses the highlighted-text colour, and other rows use the normal text colour.
    const QColor background = c.Lost       ? QColor(255, 0, 0)
                              : c.Selected ? QColor(250, 250, 250)
                                           : colours.color(QPalette::Base);
    const QColor text = c.Lost && c.Selected ? QColor(255, 255, 0)
                        : c.Lost             ? colours.color(QPalette::HighlightedText)
                                             : colours.color(QPalette::Text);
    const QImage image = Grid()->viewport()->grab().toImage();
    // Column 2 holds no focus frame; its text "12" has pixel-aligned horizontal strokes.
    const QRect cell = Grid()->visualRect(Index(0, 2));
    // Sampled two pixels inside the left edge at mid height, where only background is painted, so
    // an exact match is required.
    EXPECT_EQ(image.pixelColor(cell.left() + 2, cell.center().y()), background);
    int text_pixels = 0;
    // The loop stops short of the rectangle's last row and column; at least one pixel near the
    // text colour proves the text was painted in it.
    for (int y = cell.top(); y < cell.bottom(); ++y)
        for (int x = cell.left(); x < cell.right(); ++x)
            text_pixels += Near(image.pixelColor(x, y), text);
    EXPECT_GT(text_pixels, 0);
}

INSTANTIATE_TEST_SUITE_P(States, Object_List_Colours,
                         ::testing::Values(Colour_Case{true, true}, Colour_Case{true, false},
                                           Colour_Case{false, true}, Colour_Case{false, false}));

// Opening the edit puts the box exactly over the clicked cell, filled with the current time-out.
TEST_F(Object_List_Window, TimeoutEditSavesAtEveryChange) {
    Put(0, "A");
    Put(1, "B");
    Show();
    Click(1, Timeout_Column);
    ASSERT_TRUE(Edit()->isVisible());
    EXPECT_EQ(Edit()->text(), "6");
    EXPECT_EQ(Edit()->geometry(), Grid()->visualRect(Index(1, Timeout_Column)));

    // Typing "15" replaces the shown "6"; both memory and file then hold 15 minutes with a
    // countdown of 15 * 60 = 900, and row 0 keeps its 6.
    QTest::keyClicks(Edit(), "15");
    EXPECT_EQ(table_->Record[1].Ping_Timeout, 15u);
    EXPECT_EQ(table_->Record[1].Ping_Countdown, 900u);
    EXPECT_EQ(Saved(1).Ping_Timeout, 15u);
    EXPECT_EQ(Saved(1).Ping_Countdown, 900u);
    EXPECT_EQ(table_->Record[0].Ping_Timeout, 6u);

    // The same value again saves the object without re-arming its countdown.
    for (int tick = 0; tick < 3; ++tick)
        Ping_Tick(*table_, path_, store_mutex_);
    // Three ticks brought the countdown to 897; retyping the selected "5" leaves "15", and the
    // countdown must stay at 897 rather than be reset to 900.
    Edit()->setSelection(1, 1);
    QTest::keyClicks(Edit(), "5");
    EXPECT_EQ(Edit()->text(), "15");
    EXPECT_EQ(table_->Record[1].Ping_Countdown, 897u);
    EXPECT_EQ(Saved(1).Ping_Countdown, 897u);

    // Letters are refused; an emptied box changes nothing.
    QTest::keyClicks(Edit(), "x");
    // The letter is dropped; an emptied box leaves the stored time-out at 15.
    EXPECT_EQ(Edit()->text(), "15");
    Edit()->selectAll();
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    EXPECT_EQ(Edit()->text(), "");
    EXPECT_EQ(table_->Record[1].Ping_Timeout, 15u);

    // Leaving the box ends the edit and shows the new time-out.
    Click(0, 0);
    EXPECT_FALSE(Edit()->isVisible());
    EXPECT_EQ(Cell(1, Timeout_Column), "15 min");
}

// A click on the time-out cell of a blank row opens nothing and writes nothing: the file made at
// set-up stays all zero.
TEST_F(Object_List_Window, TimeoutEditOnlyOnRowsWithAnObject) {
    Show();
    Click(0, Timeout_Column);
    EXPECT_FALSE(Edit()->isVisible());
    EXPECT_TRUE(All_Zero(Read_Bytes<std::byte>(path_)));
}

// While the box is open, the timer handler leaves the change event set and the grid untouched
// (count stays 1 although record 1 was added), yet the tick still counts the countdown down from
// 360 to 359.
TEST_F(Object_List_Window, TimerLeavesTheGridAloneWhileATimeoutIsEdited) {
    Put(0, "A");
    Show();
    Click(0, Timeout_Column);
    ASSERT_TRUE(Edit()->isVisible());
    Put(1, "B");
    change_.Set();
    Supervise();
    EXPECT_TRUE(change_.Is_Set());
    EXPECT_EQ(Count(), "Number of objects: 1");
    EXPECT_EQ(table_->Record[0].Ping_Countdown, 359u);
    // Once the edit ends, the next tick takes the pending event and the count shows both objects.
    Click(0, 0);
    Supervise();
    EXPECT_FALSE(change_.Is_Set());
    EXPECT_EQ(Count(), "Number of objects: 2");
}

// The answer given to the delete question and the accounts expected in row order afterwards.
struct Delete_Case {
    bool Answer;
    std::vector<const char*> Accounts_After;
};

class Object_List_Delete : public Object_List_Window,
                           public ::testing::WithParamInterface<Delete_Case> {};

TEST_P(Object_List_Delete, TrashOfTheSecondRow) {
    const Delete_Case& c = GetParam();
    Put(0, "A");
    Put(1, "B");
    Put(2, "C");
    // The table is written to the file first, so the checks via Saved compare against what the
    // delete wrote back.
    Write_Bytes(path_, Bytes_Of(*table_));
    Show();
    answer_ = c.Answer;
    Click(1, Trash_Column);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].Caption, "Zelvan SIA-IP Receiver");
    // The text has two spaces before the account.
    EXPECT_EQ(questions_[0].Text, "Delete object  B ?");
    EXPECT_EQ(questions_[0].Buttons, Answer_Buttons::Yes_No);
    // A refusal keeps A, B, C; a yes moves C up into row 1 in both memory and file, and the record
    // after the last kept one is free.
    const int count = static_cast<int>(c.Accounts_After.size());
    ASSERT_EQ(Rows(), count);
    for (int row = 0; row < count; ++row) {
        EXPECT_EQ(Cell(row, 1), c.Accounts_After[row]);
        EXPECT_STREQ(Saved(row).Account_Number, c.Accounts_After[row]);
    }
    EXPECT_EQ(Count(), "Number of objects: " + QString::number(count));
    EXPECT_FALSE(Is_Object_In_Use(table_->Record[count]));
}

INSTANTIATE_TEST_SUITE_P(Answers, Object_List_Delete,
                         ::testing::Values(Delete_Case{false, {"A", "B", "C"}},
                                           Delete_Case{true, {"A", "C"}}));

// Record 0 runs out at the first tick and record 1 at the second; record 2 has a time-out of 0 and
// is not counted lost by the third tick.
TEST_F(Object_List_Window, LostCountFollowsPingTick) {
    Put(0, "1111", 1).Ping_Countdown = 1;
    Put(1, "2222", 1).Ping_Countdown = 2;
    Put(2, "3333", 0);
    std::vector<int> counts;
    QObject::connect(&window_, &TForm_Latest_Events::Lost_Objects_Changed,
                     [&](int count) { counts.push_back(count); });
    Show();
    auto* lost = window_.findChild<QLabel*>("StatusBar1_Panel1");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(lost->text(), "Lost objects: 0");
    Supervise();
    EXPECT_EQ(lost->text(), "Lost objects: 1");
    Supervise();
    EXPECT_EQ(lost->text(), "Lost objects: 2");
    EXPECT_EQ(Count(), "Number of objects: 3");
    Supervise();
    // The third tick leaves the lost count at 2, so the signal fires only twice; the initial 0 was
    // never signalled.
    EXPECT_EQ(counts, (std::vector<int>{1, 2})) << "told only when the count moves";
}

// Each field is filled to a wide value (16-character account, 9999-minute time-out, 15-character
// address, three qualifier forms), so the check covers the widest texts the columns can show.
TEST_F(Object_List_Window, NothingIsElidedAtTheDefaultSize) {
    for (uint32_t index = 0; index < 3; ++index) {
        Object_Record& record =
            Put(index, "DDDDDDDDDDDDDDDD", 9999, index == 1 ? "NULL" : "1888", 100);
        std::memcpy(record.IP_Address, "888.888.888.888", 16);
        std::memset(record.Receiver_Number, '8', 6);
        std::memset(record.Line_Number, '8', 6);
        std::memcpy(record.Zone_User, "888", 4);
        std::memcpy(record.Group_Partition, "88", 3);
        record.Last_Event_Time = 1798000000;
        if (index == 2) std::memcpy(record.Qualifier_Event, "OWW", 4);
    }
    Show();
    Expect_Nothing_Elided(Grid());
}

// Sorted by account descending, the view's first row is the table's last object: the trash
// and the time-out edit act on that object, and the selection follows it.
TEST_F(Object_List_Window, CommandsActOnTheObjectOfTheSortedRow) {
    Put(0, "A");
    Put(1, "B");
    Put(2, "C");
    Show();
    Grid()->sortByColumn(1, Qt::DescendingOrder);
    ASSERT_EQ(Cell(0, 1), "C");
    Click(0, Timeout_Column);
    ASSERT_TRUE(Edit()->isVisible());
    Edit()->selectAll();
    QTest::keyClicks(Edit(), "42");
    // Enter closes the box; only record 2 got 42, and record 0 keeps 6.
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_FALSE(Edit()->isVisible()) << "Enter ends the edit";
    EXPECT_EQ(table_->Record[2].Ping_Timeout, 42u);
    EXPECT_EQ(table_->Record[0].Ping_Timeout, 6u);
    answer_ = true;
    Click(2, Trash_Column);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].Caption, "Zelvan SIA-IP Receiver");
    EXPECT_EQ(questions_[0].Text, "Delete object  A ?");
    // After A is deleted, the view keeps the descending order: C then B.
    EXPECT_EQ(Count(), "Number of objects: 2");
    EXPECT_EQ(Cell(0, 1), "C");
    EXPECT_EQ(Cell(1, 1), "B");
}

// The filter "12" keeps 1200 and 1299; the current row must still be 1299's, wherever it now lies,
// and no time-out edit opens.
TEST_F(Object_List_Window, SelectionStaysOnTheObjectWhenTheFilterChanges) {
    Put(0, "1200");
    Put(1, "3400");
    Put(2, "1299");
    Show();
    Grid()->selectRow(2);
    auto* filter = window_.findChild<QLineEdit*>("Edit_Filter");
    ASSERT_NE(filter, nullptr);
    filter->setText("12");
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Cell(Grid()->currentIndex().row(), 1), "1299");
    EXPECT_FALSE(Edit()->isVisible());
}

// With no object in the row, no question is asked, even though the answer would be yes.
TEST_F(Object_List_Window, TrashOfARowWithoutObjectAsksNothing) {
    Show();
    answer_ = true;
    Click(0, Trash_Column);
    EXPECT_TRUE(questions_.empty());
}

// The answer to the question, whether the object file exists beforehand, and whether table and
// file are expected to be cleared.
struct Delete_All_Case {
    bool Answer;
    bool File_Exists;
    bool Cleared;
};

class Object_List_Delete_All : public Object_List_Window,
                               public ::testing::WithParamInterface<Delete_All_Case> {};

TEST_P(Object_List_Delete_All, AsksThenClearsTableAndFile) {
    const Delete_All_Case& c = GetParam();
    Put(0, "A");
    Put(1, "B");
    Write_Bytes(path_, Bytes_Of(*table_));
    // In the case where the answer is yes but the file is missing, the table is expected to stay
    // as it was and the count to stay at 2.
    if (!c.File_Exists) std::filesystem::remove(path_);
    Show();
    answer_ = c.Answer;
    // SetUp stopped the timer, so afterwards it runs only in the cases where a yes restarted it.
    window_.findChild<QAction*>("Menu_Delete_Objects")->trigger();
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].Caption, "Clear Events");
    EXPECT_EQ(questions_[0].Text, "     Are you sure you want to delete all objects?");
    EXPECT_EQ(questions_[0].Buttons, Answer_Buttons::Ok_Cancel);
    EXPECT_EQ(All_Zero(Bytes_Of(*table_)), c.Cleared);
    EXPECT_EQ(Count(), c.Cleared ? "Number of objects: 0" : "Number of objects: 2");
    if (c.File_Exists) {
        EXPECT_EQ(All_Zero(Read_Bytes<std::byte>(path_)), c.Cleared);
    }
    // The gate is set again after the command, whatever the answer or outcome.
    EXPECT_TRUE(gate_.Is_Set());
    // Supervision goes on after the command.
    EXPECT_EQ(Timer()->isActive(), c.Answer);
}

INSTANTIATE_TEST_SUITE_P(Answers, Object_List_Delete_All,
                         ::testing::Values(Delete_All_Case{false, true, false},
                                           Delete_All_Case{true, true, true},
                                           Delete_All_Case{true, false, false}));

// Whether the window is shown, whether the change event is set before the tick, whether an object
// expires at this tick, and whether the count is expected to refresh.
struct Tick_Case {
    bool Shown;
    bool Event_Set;
    bool Expiring; // an object's countdown runs out at this tick
    bool Refreshed;
};

class Object_List_Tick : public Object_List_Window,
                         public ::testing::WithParamInterface<Tick_Case> {};

// The object is put after Show, so the count reads 0 until a refresh; only a shown window
// refreshes, and only on an event or an expiry. The event is consumed in every case, even while
// hidden.
TEST_P(Object_List_Tick, RefreshesWhenAnEventArrivedOrAnObjectWasLost) {
    const Tick_Case& c = GetParam();
    Show();
    if (!c.Shown) window_.hide();
    Put(0, "A").Ping_Countdown = c.Expiring ? 1 : 100;
    if (c.Event_Set) change_.Set();
    Supervise();
    EXPECT_FALSE(change_.Is_Set());
    EXPECT_EQ(Count(), c.Refreshed ? "Number of objects: 1" : "Number of objects: 0");
    // An expiring countdown of 1 leaves the record marked both lost and due for a report after one
    // tick.
    EXPECT_EQ(table_->Record[0].Ping_State, c.Expiring ? Ping_Lost | Ping_Report_Due : 0);
}

INSTANTIATE_TEST_SUITE_P(Ticks, Object_List_Tick,
                         ::testing::Values(Tick_Case{true, false, false, false},
                                           Tick_Case{true, true, false, true},
                                           Tick_Case{true, false, true, true},
                                           Tick_Case{false, true, false, false},
                                           Tick_Case{false, false, true, false}));

// Showing the window again picks up what was stored while it was hidden, without waiting for a
// tick; later ticks keep refreshing as usual.
TEST_F(Object_List_Window, FramesStoredWhileHiddenShowAfterTheWindowIsShown) {
    Show();
    window_.hide();
    Put(0, "A");
    change_.Set();
    Show();
    EXPECT_EQ(Count(), "Number of objects: 1");
    EXPECT_FALSE(Edit()->isVisible());
    Put(1, "B");
    Supervise();
    EXPECT_FALSE(change_.Is_Set());
    EXPECT_EQ(Count(), "Number of objects: 2");
    EXPECT_EQ(Cell(1, 1), "B");
}

} // namespace

TEST_F(Object_List_Window, KeyActionRunsForTheObjectsAccountAndTheColumnShowsOnlyTheSize) {
    Put(0, "1234");
    Put(1, "5678");
    Put(2, "9ABC");
    Key_Table keys;
    const Temp_Folder folder;
    const std::string key_path = folder.File("tavkey.dat");
    std::array<uint8_t, 32> key{};
    // The fill byte 0x5A is ASCII 'Z', so key bytes leaking into any cell text would show up as a
    // run of Z.
    key.fill(0x5A);
    ASSERT_EQ(keys.Change(key_path, [&](Account_Keys& k) { return k.Set("5678", 2, key.data()); }),
              0);
    auto* const action = window_.findChild<QAction*>("Action_Key");
    ASSERT_NE(action, nullptr);
    EXPECT_FALSE(action->isVisible()) << "no action until the keys are given";

    std::vector<std::string> asked;
    // Use_Keys makes the action visible; the callback records each account asked for and then
    // stores a 3-sized key for it.
    window_.Use_Keys(keys, [&](const std::string& account) {
        asked.push_back(account);
        // What the key dialog does: the account gets its own AES-256 key.
        keys.Change(key_path, [&](Account_Keys& k) { return k.Set(account, 3, key.data()); });
    });
    Show();
    EXPECT_TRUE(action->isVisible());
    EXPECT_TRUE(Grid()->actions().contains(action)) << "in the grid's context menu";
    EXPECT_EQ(Cell(0, Key_Column), "");
    EXPECT_EQ(Cell(1, Key_Column), "AES-192");
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 12; ++column)
            EXPECT_FALSE(Cell(row, column).contains("ZZZZ")) << "no key bytes anywhere";

    // The context menu's action works on the current row; a click in the key column too.
    Grid()->setCurrentIndex(Index(0, 1));
    Edit()->hide();
    action->trigger();
    ASSERT_EQ(asked, std::vector<std::string>{"1234"});
    EXPECT_EQ(Cell(0, Key_Column), "AES-256") << "the list is refreshed after the action";
    // A click in the key column of row 2 runs the action for that row's account, 9ABC.
    Click(2, Key_Column);
    ASSERT_EQ(asked, (std::vector<std::string>{"1234", "9ABC"}));
    EXPECT_EQ(Cell(2, Key_Column), "AES-256");

    // A row without an object asks for nothing.
    Grid()->setCurrentIndex(Index(3, 1));
    action->trigger();
    EXPECT_EQ(asked.size(), 2u);
}
