// The event list window on the offscreen platform: ring order, cell texts, the count, the
// header, the columns, the refresh rules and "Clear Events".
#include "store/event_list_window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "store/core/event_ring.h"
#include "tests/store/grid_fit.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

// Expected header captions in column order; the first test compares each one by index against the
// model's horizontal header data, so moving a column in the window means moving it here too.
const char* const headers[] = {
    "Time Received",     "Receiver Number", "Line Number", "Account Number", "Qualifier + Event",
    "Group / Partition", "Zone / User",     "IP Address",  "Signal Quality", "Status"};

// Fixture: a fresh ring loaded from a file in a temporary folder, and one window bound to that
// ring, its guard, the file path, the settings, the gate and the intake mutex. The window's
// Confirm is swapped for a recorder, so no dialog ever blocks a test.
class Event_List_Window : public ::testing::Test {
  protected:
    void SetUp() override {
        // The load must return no message text; otherwise the test stops here, before the window
        // is touched.
        ASSERT_EQ(Load_Event_Ring(path_, *ring_), "");
        // Each question is kept for later checks and answered with answer_ as it stands when
        // asked, so a test may set answer_ after Show but must do so before triggering the action.
        window_.Confirm = [this](const Question& question) {
            questions_.push_back(question);
            return answer_;
        };
    }

    void Show() {
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    // Lets the view lay itself out (scroll bar, viewport size) after a change.
    static void Settle() {
        // Several passes, because handling one batch of events, such as a resize, can post further
        // layout events.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
    }

    // An event in a slot, its account naming the slot so that rows can be traced back.
    void Put(uint32_t slot, uint8_t status, const char* qualifier_event = "1130",
             uint32_t quality = 255) {
        Event_Record& record = ring_->Slot[slot];
        // Zeroed first so nothing of an earlier record in the slot survives. The account becomes S
        // plus the slot number: slot 12 gives "S12", which the grid shows as " S12" in column 3.
        record = Event_Record{};
        record.Status = status;
        std::strcpy(record.Receiver_Number, "12");
        std::strcpy(record.Line_Number, "3");
        std::snprintf(record.Account_Number, sizeof record.Account_Number, "S%u", slot);
        std::strcpy(record.Qualifier_Event, qualifier_event);
        std::strcpy(record.Group_Partition, "01");
        std::strcpy(record.Zone_User, "005");
        record.Time_Received = 1700000000;
        std::strcpy(record.IP_Address, "192.168.1.20");
        // The default 255 is a quality the Signal Quality column leaves blank.
        record.Signal_Quality = quality;
    }

    QTableView* Grid() const { return window_.findChild<QTableView*>("StringGrid_Events"); }
    int Rows() const { return Grid()->model()->rowCount(); }
    QString Cell(int row, int column) const {
        return Grid()->model()->index(row, column).data().toString();
    }
    QString Count() const { return window_.findChild<QLabel*>("StatusBar1_Panel0")->text(); }

    Temp_Folder folder_;
    // Declared after folder_ so the folder exists when its file path is made; members are built in
    // declaration order.
    const std::string path_ = folder_.File("tavrel.dat");
    // On the heap because it holds one record per slot, and the order cases below fill 4096 of
    // them.
    std::unique_ptr<Event_Ring> ring_ = std::make_unique<Event_Ring>();
    platform::Event gate_{platform::Event::Reset::Manual, true};
    std::mutex ring_mutex_;
    std::atomic<uint64_t> ring_changes_{0};
    std::mutex intake_frames_;
    Settings_Record settings_{};
    // Declared after everything it references, so it is built after them and destroyed before
    // them.
    TForm_Events window_{*ring_,        {ring_mutex_, ring_changes_}, path_, settings_, gate_,
                         intake_frames_};
    std::vector<Question> questions_;
    bool answer_ = false;
};

// An empty ring still yields one row of empty cells rather than no rows, and a count of zero.
TEST_F(Event_List_Window, EmptyRingShowsHeaderOneEmptyRowAndCountZero) {
    Show();
    EXPECT_EQ(window_.windowTitle(), "Event List");
    ASSERT_EQ(Grid()->model()->columnCount(), 10);
    for (int column = 0; column < 10; ++column) {
        EXPECT_EQ(Grid()->model()->headerData(column, Qt::Horizontal).toString(), headers[column]);
        EXPECT_EQ(Cell(0, column), "");
    }
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Count(), "Events received: 0");
}

struct Order_Case {
    uint32_t Head;
    uint32_t Used; // slots 0 .. Used - 1 hold events
    int Rows;
    int First_Slot; // shown on the first row
    int Last_Slot;  // shown on the last row
};

class Event_List_Order : public Event_List_Window,
                         public ::testing::WithParamInterface<Order_Case> {};

// Rows run newest first, from the slot before Head back round the ring. Example: Head 1 with all
// 4096 slots used puts slot 0 on the first row and slot 1, the oldest, on the last.
TEST_P(Event_List_Order, NewestEventOnTheFirstRow) {
    const Order_Case& c = GetParam();
    ring_->Head = c.Head;
    for (uint32_t slot = 0; slot < c.Used; ++slot)
        Put(slot, 3);
    Show();
    ASSERT_EQ(Rows(), c.Rows);
    EXPECT_EQ(Cell(0, 3), " S" + QString::number(c.First_Slot));
    EXPECT_EQ(Cell(c.Rows - 1, 3), " S" + QString::number(c.Last_Slot));
    EXPECT_EQ(Count(), "Events received: " + QString::number(c.Rows));
}

// In the last case 0x12005 leaves 5 once everything above the 4096-slot range is dropped, so it
// reads like Head 5.
INSTANTIATE_TEST_SUITE_P(Ring, Event_List_Order,
                         ::testing::Values(Order_Case{5, 5, 5, 4, 0},
                                           Order_Case{0, 4096, 4096, 4095, 0},
                                           Order_Case{1, 4096, 4096, 0, 1},
                                           Order_Case{4095, 4096, 4096, 4094, 4095},
                                           // Upper bits of a stored Head are ignored.
                                           Order_Case{0x12005, 5, 5, 4, 0}));

TEST_F(Event_List_Window, EmptySlotsInsideTheRingAreSkipped) {
    // Slots 2 and 4 stay zeroed and so count as empty. With Head 6 the newest filled slot is 5,
    // and the rows close up over the gaps.
    ring_->Head = 6;
    for (uint32_t slot : {0u, 1u, 3u, 5u})
        Put(slot, 7);
    Show();
    ASSERT_EQ(Rows(), 4);
    const QString expected[] = {" S5", " S3", " S1", " S0"};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(Cell(row, 3), expected[row]);
}

struct Cell_Case {
    const char* Qualifier_Event;
    uint8_t Status;
    uint32_t Quality;
    int Column;
    const char* Text;
};

class Event_List_Cells : public Event_List_Window,
                         public ::testing::WithParamInterface<Cell_Case> {};

TEST_P(Event_List_Cells, ShowTheRecord) {
    // A single event in slot 0 with Head 1, so row 0 holds it in every case.
    const Cell_Case& c = GetParam();
    ring_->Head = 1;
    Put(0, c.Status, c.Qualifier_Event, c.Quality);
    Show();
    EXPECT_EQ(Cell(0, c.Column), c.Text);
}

// Worked texts: the four-character qualifier splits after its first character ("1130" as " 1
// 130"), and "NULL" reads " PING". Quality 255 and 101 are blank, while 0 and 100 get " %". Status
// 1 and 5 read Unknown, 3 reads Pending and 7 reads Reported. A NULL event reads Not reportable
// whatever its status.
INSTANTIATE_TEST_SUITE_P(
    Texts, Event_List_Cells,
    ::testing::Values(
        Cell_Case{"1130", 3, 255, 0, "   22:13:20 2023-11-14"}, Cell_Case{"1130", 3, 255, 1, " 12"},
        Cell_Case{"1130", 3, 255, 2, " 3"}, Cell_Case{"1130", 3, 255, 3, " S0"},
        Cell_Case{"1130", 3, 255, 4, " 1   130"}, Cell_Case{"3401", 3, 255, 4, " 3   401"},
        Cell_Case{"NULL", 3, 255, 4, " PING"}, Cell_Case{"1130", 3, 255, 5, " 01"},
        Cell_Case{"1130", 3, 255, 6, " 005"}, Cell_Case{"1130", 3, 255, 7, " 192.168.1.20"},
        Cell_Case{"1130", 3, 255, 8, ""}, Cell_Case{"1130", 3, 100, 8, "100 %"},
        Cell_Case{"1130", 3, 101, 8, ""}, Cell_Case{"1130", 3, 0, 8, "0 %"},
        Cell_Case{"1130", 1, 255, 9, "Unknown"}, Cell_Case{"1130", 3, 255, 9, "Pending"},
        Cell_Case{"1130", 7, 255, 9, "Reported"}, Cell_Case{"1130", 5, 255, 9, "Unknown"},
        Cell_Case{"NULL", 1, 255, 9, "Not reportable"},
        Cell_Case{"NULL", 3, 255, 9, "Not reportable"},
        Cell_Case{"NULL", 7, 255, 9, "Not reportable"}));

// A SIA event (function letter and code, area "001" and zone "0015" as sent, each filling its
// field) beside a Contact ID event: both readable in the same columns.
TEST_F(Event_List_Window, SiaEventShowsFunctionCodeAreaAndZoneAsSent) {
    // Head 2 puts the SIA event of slot 1 on row 0 and the Contact ID event of slot 0 on row 1.
    ring_->Head = 2;
    Put(0, 3);
    Put(1, 7, "NBA");
    Event_Record& sia = ring_->Slot[1];
    sia.Event_Format = Event_Format_SIA;
    // Group_Partition and Zone_User get values of their own, so the check shows that columns 5 and
    // 6 of a SIA row come from SIA_Area and SIA_Zone instead.
    std::strcpy(sia.Group_Partition, "01");
    std::strcpy(sia.Zone_User, "015");
    std::memcpy(sia.SIA_Area, "001", 3);
    std::memcpy(sia.SIA_Zone, "0015", 4);
    Show();
    ASSERT_EQ(Rows(), 2);
    // The SIA qualifier splits like a Contact ID one: "NBA" gives " N   BA".
    const QString sia_row[] = {" N   BA", " 001", " 0015"};
    const QString contact_id_row[] = {" 1   130", " 01", " 005"};
    for (int column = 4; column <= 6; ++column) {
        EXPECT_EQ(Cell(0, column), sia_row[column - 4]) << column;
        EXPECT_EQ(Cell(1, column), contact_id_row[column - 4]) << column;
    }
    EXPECT_EQ(Cell(0, 9), "Reported");
}

TEST_F(Event_List_Window, RefreshWhileHiddenDoesNothingAndShowingRefreshes) {
    Show();
    window_.hide();
    // The ring changes while the window is hidden; Refresh must leave one empty row and a count of
    // zero until Show brings the list up to date.
    ring_->Head = 2;
    Put(0, 1);
    Put(1, 1);
    window_.Refresh();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Count(), "Events received: 0");
    Show();
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Count(), "Events received: 2");
}

TEST_F(Event_List_Window, RefreshTakesNewEventsAndKeepsTheSelectedRow) {
    // Three reported events show as S2, S1, S0 from the top, so selecting row 1 selects S1.
    ring_->Head = 3;
    for (uint32_t slot = 0; slot < 3; ++slot)
        Put(slot, 7);
    Show();
    Grid()->selectRow(1);
    // Counts model resets from here on; none may happen, so the new row must come in without a
    // reset.
    QSignalSpy resets(Grid()->model(), &QAbstractItemModel::modelReset);
    Put(3, 1);
    ring_->Head = 4;
    // The count stays at 3 after the ring changes, until Refresh runs.
    EXPECT_EQ(Count(), "Events received: 3");
    window_.Refresh();
    EXPECT_EQ(Count(), "Events received: 4");
    EXPECT_EQ(Cell(0, 3), " S3");
    EXPECT_EQ(Cell(0, 9), "Unknown");
    EXPECT_EQ(Grid()->currentIndex().row(), 2) << "the selected event moved down a row";
    EXPECT_EQ(Grid()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(Event_List_Window, PendingEventsAreBoldWhileTheOutputIsConfigured) {
    // Rows from the top: slot 2 (a link test), slot 1 (reported) and slot 0 (a stored alarm,
    // Pending).
    ring_->Head = 3;
    Put(0, Status_New | Status_Stored);
    Put(1, Status_New | Status_Stored | Status_Reported);
    Put(2, Status_New | Status_Stored, "NULL");
    for (const uint8_t output : {0, 1, 2}) {
        // Each pass sets the output, then hides and shows the window so the rows are rebuilt with
        // it. With 0 no row is bold; 1 and 2 must both make the pending row bold.
        settings_.Mon_Port_Open = output;
        window_.hide();
        Show();
        const auto bold = [&](int row) {
            return Grid()->model()->index(row, 0).data(Qt::FontRole).value<QFont>().bold();
        };
        EXPECT_EQ(Cell(2, 9), "Pending");
        EXPECT_EQ(bold(2), output != 0) << "output " << int(output);
        EXPECT_FALSE(bold(1)) << "reported";
        EXPECT_FALSE(bold(0)) << "a link test is never reported";
    }
}

TEST_F(Event_List_Window, SortingAndFilteringKeepTheSelectedEvent) {
    ring_->Head = 3;
    for (uint32_t slot = 0; slot < 3; ++slot)
        Put(slot, 7);
    Show();
    EXPECT_EQ(Cell(0, 3), " S2") << "newest first until a header is clicked";
    Grid()->selectRow(0);
    // Sorting on the account column orders the texts " S0" < " S1" < " S2", and the selection
    // follows event S2 from row 0 to row 2.
    Grid()->sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ(Cell(0, 3), " S0");
    EXPECT_EQ(Cell(2, 3), " S2");
    EXPECT_EQ(Grid()->currentIndex().row(), 2) << "S2 stays selected";
    auto* filter = window_.findChild<QLineEdit*>("Edit_Filter");
    ASSERT_NE(filter, nullptr);
    // Lower-case "s2" still matches " S2", so the filter ignores case. It keeps only that row with
    // the selection on it, and clearing it brings all three rows back.
    filter->setText("s2");
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 3), " S2");
    EXPECT_EQ(Grid()->currentIndex().row(), 0);
    filter->clear();
    EXPECT_EQ(Rows(), 3);
}

// The intake stores the event itself; no dispatcher pass asks for a refresh, and the
// automation link may be down.
TEST_F(Event_List_Window, OpenWindowShowsAnEventStoredByTheIntakeWithinASecond) {
    Show();
    // The update timer runs while the window is shown; it is what picks up the event below, since
    // nothing here calls Refresh.
    EXPECT_TRUE(window_.Timer_Events_Update->isActive());
    ASSERT_EQ(Count(), "Events received: 0");
    Event_Record event{};
    std::strcpy(event.Account_Number, "9876");
    std::strcpy(event.Qualifier_Event, "1130");
    // Appended with keep_unreported true and stored at once, as the intake does before its
    // acknowledgement, so the row reads Pending.
    const auto slot = Append_Event(*ring_, {ring_mutex_, ring_changes_}, event, true);
    ASSERT_TRUE(slot.has_value());
    ASSERT_FALSE(Store_Event(*ring_, {ring_mutex_, ring_changes_}, *slot, path_).Failed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Count() == "Events received: 1"; }, 1000));
    EXPECT_EQ(Cell(0, 3), " 9876");
    EXPECT_EQ(Cell(0, 9), "Pending");

    window_.hide();
    EXPECT_FALSE(window_.Timer_Events_Update->isActive()) << "a hidden list costs nothing";
}

// Full fields: 16-character account, 15-character address, SIA areas and zones, every status.
TEST_F(Event_List_Window, NothingIsElidedAtTheDefaultSizeInTwoFontSizes) {
    const QFont original = QApplication::font();
    // Two passes: the application font, then 3 points larger. Each pass builds its own window
    // after setting the font, so that window uses the new size.
    for (const int points : {original.pointSize(), original.pointSize() + 3}) {
        QFont font = original;
        font.setPointSize(points);
        QApplication::setFont(font);
        TForm_Events window(*ring_, {ring_mutex_, ring_changes_}, path_, settings_, gate_,
                            intake_frames_);
        ring_->Head = 0;
        for (uint32_t slot = 0; slot < 4; ++slot) {
            Event_Record& record = ring_->Slot[ring_->Head++];
            record = Event_Record{};
            // Slot 0 is pending and the others are reported, so both status texts appear; slot 1
            // is a link test and reads Not reportable.
            record.Status = slot == 0 ? Status_New | Status_Stored
                                      : Status_New | Status_Stored | Status_Reported;
            // memset and memcpy fill each field with the number of characters given and write no
            // terminator.
            std::memset(record.Receiver_Number, '8', 6);
            std::memset(record.Line_Number, '8', 6);
            std::memset(record.Account_Number, 'D', 16);
            std::memcpy(record.Qualifier_Event, slot == 1 ? "NULL" : "1888", 4);
            std::memset(record.Group_Partition, '8', 2);
            std::memset(record.Zone_User, '8', 3);
            std::memcpy(record.IP_Address, "888.888.888.888", 15);
            record.Time_Received = 1798000000 + slot;
            record.Signal_Quality = 100;
            if (slot == 3) {
                record.Event_Format = Event_Format_SIA;
                // A SIA record: a three-character qualifier copied with its terminator, and area
                // and zone filled to 3 and 4 characters.
                std::memcpy(record.Qualifier_Event, "OWW", 4);
                std::memcpy(record.SIA_Area, "888", 3);
                std::memcpy(record.SIA_Zone, "8888", 4);
            }
        }
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Settle();
        auto* grid = window.findChild<QTableView*>("StringGrid_Events");
        EXPECT_EQ(grid->model()->rowCount(), 4);
        Expect_Nothing_Elided(grid);
        // The window opens wholly on its screen (offscreen: 800 x 600), scrolling sideways
        // when the columns need more than the screen has.
        const QRect screen = window.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window.frameGeometry())) << points << " pt";
        int total = 0;
        for (int column = 0; column < 10; ++column)
            total += grid->columnWidth(column);
        // A sideways scroll bar must exist exactly when the summed column widths exceed the
        // viewport.
        EXPECT_EQ(grid->horizontalScrollBar()->maximum() > 0, total > grid->viewport()->width());
        EXPECT_GE(total, grid->viewport()->width() - 10) << "spare width is shared out";
    }
    // Restored so later tests run with the original application font.
    QApplication::setFont(original);
}

TEST_F(Event_List_Window, HeaderIsTwoRowsHighAndDrawnRaised) {
    Show();
    QHeaderView* header = Grid()->horizontalHeader();
    EXPECT_GE(header->height(), 2 * Grid()->verticalHeader()->defaultSectionSize());
    const QImage image = header->grab().toImage();
    // The x of the last pixel of the first section, where the dark right edge of the bevel is
    // expected.
    const int right = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
    const QPalette& colours = header->palette();
    // Light at the top edge, dark at the right edge and the button colour in the middle give the
    // raised look.
    EXPECT_EQ(image.pixel(1, 0), colours.color(QPalette::Light).rgb());
    EXPECT_EQ(image.pixel(right, 3), colours.color(QPalette::Dark).rgb());
    EXPECT_EQ(image.pixel(3, header->height() / 2), colours.color(QPalette::Button).rgb());
}

TEST_F(Event_List_Window, SelectedRowInHighlightColours) {
    ring_->Head = 2;
    Put(0, 7);
    Put(1, 7);
    Show();
    Grid()->selectRow(1);
    const QImage image = Grid()->viewport()->grab().toImage();
    const QPalette& colours = Grid()->palette();
    for (int row : {0, 1}) {
        // Each colour is read two pixels inside the left edge of column 2, at mid-height.
        const QRect cell = Grid()->visualRect(Grid()->model()->index(row, 2));
        const QPalette::ColorRole expected = row == 1 ? QPalette::Highlight : QPalette::Base;
        EXPECT_EQ(image.pixel(cell.left() + 2, cell.center().y()), colours.color(expected).rgb())
            << "row " << row;
    }
}

struct Clear_Case {
    bool Answer;
    bool File_Exists;
    bool Cleared;
};

class Event_List_Clear : public Event_List_Window,
                         public ::testing::WithParamInterface<Clear_Case> {};

TEST_P(Event_List_Clear, AsksThenClearsRingAndFile) {
    // The ring holds S1 and S0, and the file is first written as its exact image; in the
    // missing-file case it is then removed.
    const Clear_Case& c = GetParam();
    ring_->Head = 2;
    Put(0, 3);
    Put(1, 7);
    Write_Bytes(path_, Bytes_Of(*ring_));
    if (!c.File_Exists) std::filesystem::remove(path_);
    Show();
    answer_ = c.Answer;
    window_.findChild<QAction*>("Clear1")->trigger();

    // The action always asks exactly once, and the gate is open again afterwards whatever the
    // answer.
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].Caption, "Clear Events");
    EXPECT_EQ(questions_[0].Text, "     Are you sure you want to delete all events?");
    EXPECT_EQ(questions_[0].Buttons, Answer_Buttons::Ok_Cancel);
    EXPECT_TRUE(gate_.Is_Set());
    // Every byte of the ring, Head included, must be zero exactly when the case expects a clear.
    const auto* bytes = reinterpret_cast<const std::byte*>(ring_.get());
    const bool ring_zero = std::all_of(bytes, bytes + sizeof(Event_Ring),
                                       [](std::byte b) { return b == std::byte{0}; });
    EXPECT_EQ(ring_zero, c.Cleared);
    EXPECT_EQ(Count(), c.Cleared ? "Events received: 0" : "Events received: 2");
    EXPECT_EQ(Rows(), c.Cleared ? 1 : 2);
    // The file keeps the full ring size either way and is zeroed only when cleared.
    if (c.File_Exists) {
        const std::vector<std::byte> file = Read_Bytes<std::byte>(path_);
        ASSERT_EQ(file.size(), sizeof(Event_Ring));
        EXPECT_EQ(
            std::all_of(file.begin(), file.end(), [](std::byte b) { return b == std::byte{0}; }),
            c.Cleared);
    }
}

// A false answer keeps everything; true clears ring and file; true with the file gone leaves the
// ring as it was, and the count stays at 2.
INSTANTIATE_TEST_SUITE_P(Answers, Event_List_Clear,
                         ::testing::Values(Clear_Case{false, true, false},
                                           Clear_Case{true, true, true},
                                           Clear_Case{true, false, false}));

TEST_F(Event_List_Window, ExportIsDisabled) {
    auto* export_events = window_.findChild<QAction*>("Menu_Events_Export");
    ASSERT_NE(export_events, nullptr);
    EXPECT_EQ(export_events->text(), "Export");
    EXPECT_FALSE(export_events->isEnabled());
}

} // namespace
