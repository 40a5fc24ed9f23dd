// The event ring: appends, the store walk, the store before an acknowledgement, marking
// reported, report selection and clearing, checked in memory and in the file byte for byte.
#include "store/core/event_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

// The file layout as these tests read it: a 4-byte Head, then 80 bytes per slot, so slot 2 starts
// at 4 + 160 = 164.
constexpr size_t Slot_Offset(uint32_t slot) {
    return 4 + 80 * size_t{slot};
}

Event_Record Make_Event(const char* account, const char* qualifier, int64_t time) {
    // Starts from a zeroed record. Account and qualifier copy at most size - 1 characters, so a
    // terminator remains however long the argument is.
    Event_Record event{};
    std::strncpy(event.Receiver_Number, "12", sizeof event.Receiver_Number);
    std::strncpy(event.Line_Number, "3", sizeof event.Line_Number);
    std::strncpy(event.Account_Number, account, sizeof event.Account_Number - 1);
    std::strncpy(event.Qualifier_Event, qualifier, sizeof event.Qualifier_Event - 1);
    std::strncpy(event.Group_Partition, "01", sizeof event.Group_Partition);
    std::strncpy(event.Zone_User, "007", sizeof event.Zone_User);
    event.Time_Received = time;
    std::strncpy(event.IP_Address, "192.168.10.20", sizeof event.IP_Address);
    event.Signal_Quality = 87;
    return event;
}

// The record as the store steps put it in the file: its bytes with status 1.
std::vector<std::byte> As_Stored(const Event_Record& record) {
    // Also the expected memory image right after Append, which likewise sets status New whatever
    // status the caller passed.
    Event_Record copy = record;
    copy.Status = Status_New;
    const auto bytes = Bytes_Of(copy);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::byte> Bytes_Vector(const Event_Record& record) {
    const auto bytes = Bytes_Of(record);
    return {bytes.begin(), bytes.end()};
}

uint32_t File_Head(const std::vector<std::byte>& file) {
    // Head is read in host byte order from the first 4 bytes; memcpy avoids an unaligned read.
    uint32_t head;
    std::memcpy(&head, file.data(), sizeof head);
    return head;
}

class Event_Ring_Test : public testing::Test {
  protected:
    // After the load the file exists at full ring size and all zero; the tests below read it
    // before any store.
    void SetUp() override { ASSERT_EQ(Load_Event_Ring(path_, *ring_), ""); }

    Event_Record& Slot(uint32_t slot) { return ring_->Slot[slot]; }
    // Each call builds a guard over the same mutex and change counter, so changes_ counts every
    // change made through any of them.
    Ring_Guard Guard() { return {mutex_, changes_}; }
    // An append with the automation output configured, unless told otherwise.
    std::optional<uint32_t> Append(const Event_Record& event, bool keep_unreported = true) {
        return Append_Event(*ring_, Guard(), event, keep_unreported);
    }

    Temp_Folder folder_;
    const std::string path_ = folder_.File("tavrel.dat");
    std::unique_ptr<Event_Ring> ring_ = std::make_unique<Event_Ring>();
    platform::Event gate_{platform::Event::Reset::Manual, true};
    std::mutex mutex_;
    std::atomic<uint64_t> changes_{0};
};

// Append returns the slot written and advances Head. It does not write the file and does not keep
// the caller's status, so the file still shows Head 0 and an empty slot 0.
TEST_F(Event_Ring_Test, AppendCopiesTheRecordWithStatusNewAndLeavesTheFile) {
    Event_Record event = Make_Event("1234", "1130", 1700000000);
    event.Status = Status_Reported; // the caller's status does not count
    ASSERT_EQ(Append(event), 0u);
    EXPECT_EQ(ring_->Head, 1u);
    EXPECT_EQ(Event_Status(Slot(0)), Status_New);
    EXPECT_EQ(Bytes_Vector(Slot(0)), As_Stored(event));
    EXPECT_EQ(Append(event), 1u);
    EXPECT_EQ(ring_->Head, 2u);
    const auto file = Read_Bytes<std::byte>(path_);
    EXPECT_EQ(File_Head(file), 0u);
    EXPECT_EQ(file[Slot_Offset(0)], std::byte{0});
}

TEST_F(Event_Ring_Test, FullSixtyFourBitTimesAreKept) {
    // 1 << 33 lies beyond 32-bit seconds; the full value must come back unchanged.
    const int64_t after_2038 = int64_t{1} << 33;
    Append(Make_Event("1234", "1130", after_2038));
    EXPECT_EQ(int64_t{Slot(0).Time_Received}, after_2038);
}

// From slot Ring_Slots - 1 the append returns that slot and Head wraps to 0; the next append goes
// to slot 0 and Head becomes 1.
TEST_F(Event_Ring_Test, HeadWrapsFromTheLastSlotToTheFirst) {
    ring_->Head = Ring_Slots - 1;
    EXPECT_EQ(Append(Make_Event("1", "NULL", 1)), Ring_Slots - 1);
    EXPECT_EQ(ring_->Head, 0u);
    EXPECT_EQ(Append(Make_Event("2", "NULL", 2)), 0u);
    EXPECT_EQ(ring_->Head, 1u);
}

// What the slot at Head holds, and whether an append may overwrite it while the automation
// output is configured, and while it is not.
struct Overwrite_Case {
    const char* Name;
    uint8_t Status;
    const char* Qualifier;
    bool Overwritten;
    bool Overwritten_Without_Output;
};

class Append_Overwrite_Test : public Event_Ring_Test,
                              public testing::WithParamInterface<Overwrite_Case> {};

TEST_P(Append_Overwrite_Test, RefusesToDestroyAnEventThatMustNotBeLost) {
    const Overwrite_Case& c = GetParam();
    // Both modes run against the same setup. Slot 7 and Head are reset on each pass because the
    // first pass may have overwritten them. On refusal the result is empty, and slot and Head stay
    // as they were.
    for (const bool keep_unreported : {true, false}) {
        SCOPED_TRACE(keep_unreported ? "output configured" : "no output");
        Event_Record old = Make_Event("OLD", c.Qualifier, 100);
        old.Status = c.Status;
        Slot(7) = old;
        ring_->Head = 7;
        const Event_Record event = Make_Event("NEW", "1130", 200);

        const auto slot = Append(event, keep_unreported);
        if (keep_unreported ? c.Overwritten : c.Overwritten_Without_Output) {
            EXPECT_EQ(slot, 7u);
            EXPECT_EQ(ring_->Head, 8u);
            EXPECT_EQ(Bytes_Vector(Slot(7)), As_Stored(event));
        } else {
            EXPECT_FALSE(slot.has_value());
            EXPECT_EQ(ring_->Head, 7u);
            EXPECT_EQ(Bytes_Vector(Slot(7)), Bytes_Vector(old));
        }
    }
}

// Reading the table: a new, unstored record (status 1) is never overwritten. A stored, unreported
// alarm (status 3 or 2) is kept only while the output is configured. Empty slots, reported events
// and stored link tests always give way.
INSTANTIATE_TEST_SUITE_P(
    SlotAtHead, Append_Overwrite_Test,
    testing::Values(Overwrite_Case{"Empty", 0, "", true, true},
                    Overwrite_Case{"AlarmNotStored", 1, "1130", false, false},
                    Overwrite_Case{"AlarmPending", 3, "1130", false, true},
                    Overwrite_Case{"AlarmReported", 7, "1130", true, true},
                    Overwrite_Case{"LinkTestNotStored", 1, "NULL", false, false},
                    Overwrite_Case{"LinkTestStored", 3, "NULL", true, true},
                    Overwrite_Case{"LinkTestReported", 7, "NULL", true, true},
                    Overwrite_Case{"AlarmStoredOnlyFromAFile", 2, "3401", false, true}),
    [](const auto& instance) { return std::string(instance.param.Name); });

TEST_F(Event_Ring_Test, StoreWritesNewSlotsWithStatusOneThenTheHead) {
    const Event_Record pending = [] {
        Event_Record r = Make_Event("9", "1130", 5);
        r.Status = Status_New | Status_Stored;
        return r;
    }();
    Slot(10) = pending; // already stored: not written again
    const Event_Record events[] = {Make_Event("A1", "1130", 1), Make_Event("A2", "NULL", 2),
                                   Make_Event("A3", "3130", 3)};
    for (const Event_Record& event : events)
        Append(event);
    // changes_ is read after the appends, so only the store's own changes are counted.
    const uint64_t appended = changes_;

    EXPECT_FALSE(Store_New_Events(*ring_, Guard(), path_, gate_).Failed());
    EXPECT_EQ(changes_, appended + 3) << "each slot stored is a change";

    // Expected file: Head 3 in the first byte, slots 0 to 2 with status 1, and every other byte
    // zero, slot 10 included even though memory marks it stored.
    std::vector<std::byte> expected(sizeof(Event_Ring));
    expected[0] = std::byte{3};
    for (uint32_t slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(Event_Status(Slot(slot)), Status_New | Status_Stored);
        const auto stored = As_Stored(events[slot]);
        std::copy(stored.begin(), stored.end(), expected.begin() + Slot_Offset(slot));
    }
    EXPECT_TRUE(Read_Bytes<std::byte>(path_) == expected);
}

TEST_F(Event_Ring_Test, StoreWithNothingNewLeavesTheFileAlone) {
    // Slot 0 is already reported, so there is nothing to store: no change is counted, and the file
    // keeps Head 0 although memory has Head 1.
    Slot(0) = Make_Event("1", "1130", 1);
    Slot(0).Status = Status_New | Status_Stored | Status_Reported;
    ring_->Head = 1;
    EXPECT_FALSE(Store_New_Events(*ring_, Guard(), path_, gate_).Failed());
    EXPECT_EQ(changes_, 0u);
    EXPECT_EQ(File_Head(Read_Bytes<std::byte>(path_)), 0u);
}

TEST_F(Event_Ring_Test, StoredHeadWithUpperBitsIsMaskedAndWrittenBackZero) {
    Slot(5) = Make_Event("5", "1130", 5);
    Slot(5).Status = Status_New; // written in the last run, not reported
    // Head 0xABCDE005 is written to the file and loaded back, so the walk starts from a Head whose
    // low part is 5.
    ring_->Head = 0xABCDE000u | 5u;
    Write_Bytes(path_, Bytes_Of(*ring_));
    ASSERT_EQ(Load_Event_Ring(path_, *ring_), "");

    ASSERT_FALSE(Store_New_Events(*ring_, Guard(), path_, gate_).Failed());
    EXPECT_EQ(Event_Status(Slot(5)), Status_New | Status_Stored);
    // The file now holds Head 5: the upper bits are gone.
    EXPECT_EQ(File_Head(Read_Bytes<std::byte>(path_)), 5u);
    // Slot 5 is pending now and must not be overwritten; the next append is refused there.
    EXPECT_FALSE(Append(Make_Event("6", "1130", 6)).has_value());
    // Once slot 5 is reported, the same append lands there and Head moves to 6.
    Slot(5).Status = Status_New | Status_Stored | Status_Reported;
    EXPECT_EQ(Append(Make_Event("6", "1130", 6)), 5u);
    EXPECT_EQ(ring_->Head, 6u);
}

TEST_F(Event_Ring_Test, ClosedGateStopsTheStoreWalk) {
    Append(Make_Event("1", "1130", 1));
    // With the gate reset the walk writes nothing, yet reports no failure; slot 0 stays New in
    // memory and zero in the file.
    gate_.Reset_Event();
    EXPECT_FALSE(Store_New_Events(*ring_, Guard(), path_, gate_).Failed());
    EXPECT_EQ(Event_Status(Slot(0)), Status_New);
    EXPECT_EQ(Read_Bytes<std::byte>(path_)[Slot_Offset(0)], std::byte{0});
}

struct Store_Failure {
    const char* Name;
    bool Remove_File; // else the file is /dev/full, which refuses every write
    File_Step Step;
    int Error;
};

class Store_Failure_Test : public Event_Ring_Test,
                           public testing::WithParamInterface<Store_Failure> {};

TEST_P(Store_Failure_Test, FailedStepIsReportedAndRecordsStayNew) {
    const Store_Failure& c = GetParam();
    // The test is skipped where /dev/full does not exist.
    std::string path = "/dev/full";
    if (c.Remove_File) {
        path = path_;
        std::filesystem::remove(path);
    } else if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "no /dev/full";
    }
    Append(Make_Event("1", "1130", 1));
    Append(Make_Event("2", "1130", 2));

    const uint64_t appended = changes_;
    const File_Error error = Store_New_Events(*ring_, Guard(), path, gate_);
    EXPECT_EQ(error.Step, c.Step);
    EXPECT_EQ(error.Error, c.Error);
    // A failed store counts no change and leaves both records New, so slot 0 is not offered for a
    // report.
    EXPECT_EQ(changes_, appended);
    EXPECT_EQ(Event_Status(Slot(0)), Status_New);
    EXPECT_EQ(Event_Status(Slot(1)), Status_New);
    EXPECT_FALSE(Is_Reportable(Slot(0)));

    // The single-slot store fails at the same step with the same error.
    const File_Error single = Store_Event(*ring_, Guard(), 0, path);
    EXPECT_EQ(single.Step, c.Step);
    EXPECT_EQ(single.Error, c.Error);
    EXPECT_EQ(Event_Status(Slot(0)), Status_New);
}

// A missing file fails at Open with ENOENT; /dev/full fails at Write with ENOSPC.
INSTANTIATE_TEST_SUITE_P(
    Files, Store_Failure_Test,
    testing::Values(Store_Failure{"MissingFile", true, File_Step::Open, ENOENT},
                    Store_Failure{"WriteFails", false, File_Step::Write, ENOSPC}),
    [](const auto& instance) { return std::string(instance.param.Name); });

TEST_F(Event_Ring_Test, StoreEventWritesTheSlotAndHeadBeforeTheAcknowledgement) {
    const Event_Record event = Make_Event("77", "1130", 77);
    // Slot 0 holds a link test and slot 1 the event; only slot 1 and Head 2 reach the file, and
    // slot 0 stays zero there.
    Append(Make_Event("76", "NULL", 76));
    const auto slot = Append(event);
    ASSERT_EQ(slot, 1u);

    EXPECT_FALSE(Store_Event(*ring_, Guard(), *slot, path_).Failed());
    EXPECT_EQ(Event_Status(Slot(1)), Status_New | Status_Stored);
    EXPECT_TRUE(Is_Reportable(Slot(1)));
    const auto file = Read_Bytes<std::byte>(path_);
    EXPECT_EQ(File_Head(file), 2u);
    EXPECT_EQ(Region(file, Slot_Offset(1), 80), As_Stored(event));
    EXPECT_EQ(file[Slot_Offset(0)], std::byte{0}); // only that slot

    // The dispatcher's walk still stores the other one; slot 1 is not written twice.
    Slot(1).Zone_User[0] = 'X';
    // The change made in memory after the store must not reach the file: the walk writes only
    // slots not yet stored, so slot 1 keeps its stored bytes.
    EXPECT_FALSE(Store_New_Events(*ring_, Guard(), path_, gate_).Failed());
    EXPECT_EQ(Event_Status(Slot(0)), Status_New | Status_Stored);
    EXPECT_EQ(Region(Read_Bytes<std::byte>(path_), Slot_Offset(1), 80), As_Stored(event));

    // A slot number past the ring is rejected with EINVAL.
    EXPECT_EQ(Store_Event(*ring_, Guard(), Ring_Slots, path_).Error, EINVAL);
}

TEST_F(Event_Ring_Test, StoreEventAfterTheDispatcherMarkedLeavesTheFileReported) {
    // The dispatcher stored, reported and marked the record between the append and this store.
    const auto slot = Append(Make_Event("1", "1130", 1));
    // Reported but not yet stored, as left by a dispatcher that marked it first. Store_Event adds
    // Stored to give 7 and writes 7 to the file.
    Slot(*slot).Status = Status_New | Status_Reported;
    EXPECT_FALSE(Store_Event(*ring_, Guard(), *slot, path_).Failed());
    EXPECT_EQ(Event_Status(Slot(*slot)), Status_New | Status_Stored | Status_Reported);
    EXPECT_EQ(Read_Bytes<std::byte>(path_)[Slot_Offset(*slot)], std::byte{7});
}

// The intake stores through its mapped ring file while the dispatcher stores, marks and
// clears through positioned writes of its own handles: the file holds every step in the
// order made, and Head as the intake left it.
TEST_F(Event_Ring_Test, StoreEventThroughTheMappedFileMeetsTheDispatchersWrites) {
    // The intake's handle maps the whole ring file; the reads below go through the file path and
    // still see what the mapping wrote.
    Data_File intake;
    ASSERT_FALSE(intake.Open_Mapped(path_, sizeof(Event_Ring)).Failed());
    const Event_Record first = Make_Event("11", "1130", 11);
    const Event_Record second = Make_Event("12", "1130", 12);
    const auto slot = Append(first);
    ASSERT_FALSE(Store_Event(*ring_, Guard(), *slot, intake).Failed());
    auto file = Read_Bytes<std::byte>(path_);
    EXPECT_EQ(File_Head(file), 1u);
    EXPECT_EQ(Region(file, Slot_Offset(0), 80), As_Stored(first));

    // Reported and marked by the dispatcher before the intake stores the next: the mark is
    // kept, and the next record and Head come from the mapping.
    const auto copy = Copy_For_Report(*ring_, Guard(), gate_, 0);
    ASSERT_TRUE(copy.has_value());
    Data_File marks;
    // The dispatcher's own write handle. The mark it makes in slot 0 is still 7 after the intake
    // next stores slot 1 and Head 2 through the mapping.
    ASSERT_FALSE(marks.Open_Write(path_).Failed());
    EXPECT_TRUE(Mark_Reported(*ring_, Guard(), *copy, marks).Marked);
    const auto next = Append(second);
    ASSERT_FALSE(Store_Event(*ring_, Guard(), *next, intake).Failed());
    file = Read_Bytes<std::byte>(path_);
    EXPECT_EQ(File_Head(file), 2u);
    EXPECT_EQ(file[Slot_Offset(0)], std::byte{7});
    EXPECT_EQ(Region(file, Slot_Offset(1), 80), As_Stored(second));

    // Stored, reported and marked by the dispatcher between the append and the intake's store.
    const auto third = Append(Make_Event("13", "1130", 13));
    // The walk stores slot 2 and the dispatcher marks it before the intake's Store_Event, which
    // must keep the 7.
    ASSERT_FALSE(Store_New_Events(*ring_, Guard(), path_, gate_).Failed());
    const auto third_copy = Copy_For_Report(*ring_, Guard(), gate_, *third);
    ASSERT_TRUE(third_copy.has_value());
    EXPECT_TRUE(Mark_Reported(*ring_, Guard(), *third_copy, marks).Marked);
    ASSERT_FALSE(Store_Event(*ring_, Guard(), *third, intake).Failed());
    EXPECT_EQ(Read_Bytes<std::byte>(path_)[Slot_Offset(*third)], std::byte{7});
    EXPECT_FALSE(intake.Flush().Failed());

    // A clear rewrites the file under the mapping: nothing of the ring is left in it.
    ASSERT_FALSE(Clear_Events(*ring_, Guard(), path_, gate_, [] {}).Failed());
    file = Read_Bytes<std::byte>(path_);
    EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](auto b) { return b == std::byte{0}; }));
    const auto after_clear = Append(first);
    ASSERT_FALSE(Store_Event(*ring_, Guard(), *after_clear, intake).Failed());
    file = Read_Bytes<std::byte>(path_);
    EXPECT_EQ(File_Head(file), 1u);
    EXPECT_EQ(Region(file, Slot_Offset(0), 80), As_Stored(first));
}

TEST_F(Event_Ring_Test, StoreEventOfASlotClearedSinceTheAppendWritesNothing) {
    const auto slot = Append(Make_Event("1", "1130", 1));
    // Clear empties the slot after the append. The later Store_Event finds it empty, writes
    // nothing, counts no change and reports no failure.
    ASSERT_FALSE(Clear_Events(*ring_, Guard(), path_, gate_, [] {}).Failed());
    const uint64_t cleared = changes_;
    EXPECT_FALSE(Store_Event(*ring_, Guard(), *slot, path_).Failed());
    EXPECT_EQ(Event_Status(Slot(*slot)), 0);
    EXPECT_EQ(changes_, cleared);
    const auto file = Read_Bytes<std::byte>(path_);
    EXPECT_TRUE(std::all_of(file.begin(), file.end(), [](auto b) { return b == std::byte{0}; }));
}

TEST_F(Event_Ring_Test, MarkReportedWritesOnlyTheStatusByte) {
    const Event_Record event = Make_Event("42", "1130", 42);
    Append(Make_Event("41", "1130", 41));
    Append(event);
    Store_New_Events(*ring_, Guard(), path_, gate_);
    const auto before = Read_Bytes<std::byte>(path_);
    // Slots 0 and 1 are stored and then both copied for a report; the copy of slot 1 equals the
    // slot byte for byte.
    const auto first = Copy_For_Report(*ring_, Guard(), gate_, 0);
    const auto second = Copy_For_Report(*ring_, Guard(), gate_, 1);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(Bytes_Vector(second->Record), Bytes_Vector(Slot(1)));
    const uint64_t stored = changes_;

    Data_File file;
    ASSERT_FALSE(file.Open_Write(path_).Failed());
    const Mark_Result marked = Mark_Reported(*ring_, Guard(), *second, file);
    EXPECT_TRUE(marked.Marked);
    EXPECT_FALSE(marked.Error.Failed());
    // A mark counts one change and alters only the status byte of slot 1 in the file, setting it
    // to 7.
    EXPECT_EQ(changes_, stored + 1);
    file.Close();

    EXPECT_EQ(Event_Status(Slot(1)), Status_New | Status_Stored | Status_Reported);
    EXPECT_FALSE(Is_Reportable(Slot(1)));
    auto expected = before;
    expected[Slot_Offset(1)] = std::byte{7};
    EXPECT_TRUE(Read_Bytes<std::byte>(path_) == expected);

    // Without an open file nothing is marked: the record is offered again later.
    const Mark_Result unmarked = Mark_Reported(*ring_, Guard(), *first, file);
    // The file was closed just above, so the error names the Open step, and slot 0 stays stored
    // but unreported.
    EXPECT_FALSE(unmarked.Marked);
    EXPECT_EQ(unmarked.Error.Step, File_Step::Open);
    EXPECT_EQ(Event_Status(Slot(0)), Status_New | Status_Stored);
}

// Copy_For_Report needs a stored, unreported alarm in a slot inside the ring, with the gate set;
// each EXPECT_FALSE below removes one of those conditions.
TEST_F(Event_Ring_Test, OnlyStoredUnreportedAlarmsAreCopiedForAReport) {
    Append(Make_Event("1", "1130", 1));
    Append(Make_Event("2", "NULL", 2));
    Append(Make_Event("3", "1130", 3));
    EXPECT_FALSE(Copy_For_Report(*ring_, Guard(), gate_, 0)) << "not stored yet";
    Store_New_Events(*ring_, Guard(), path_, gate_);
    Slot(2).Status = Status_New | Status_Stored | Status_Reported;
    EXPECT_TRUE(Copy_For_Report(*ring_, Guard(), gate_, 0));
    EXPECT_FALSE(Copy_For_Report(*ring_, Guard(), gate_, 1)) << "a link test";
    EXPECT_FALSE(Copy_For_Report(*ring_, Guard(), gate_, 2)) << "reported";
    EXPECT_FALSE(Copy_For_Report(*ring_, Guard(), gate_, Ring_Slots));
    gate_.Reset_Event();
    EXPECT_FALSE(Copy_For_Report(*ring_, Guard(), gate_, 0)) << "the dispatcher is paused";
}

// A report walk goes from the oldest slot round to the newest, and passes over the events
// appended after it began, which would otherwise go out before the older ones still ahead of it.
TEST_F(Event_Ring_Test, ReportWalkGoesOldestFirstAndLeavesLaterEventsToTheNext) {
    // Head Ring_Slots - 1 makes the three appends land in slots 4095, 0 and 1, leaving Head at 2,
    // the oldest slot.
    ring_->Head = Ring_Slots - 1;
    for (uint32_t n = 1; n <= 3; ++n) // slots 4095, 0 and 1
        Append(Make_Event("1", "1130", n));
    Store_New_Events(*ring_, Guard(), path_, gate_);
    const uint32_t first = Oldest_Slot(*ring_);
    ASSERT_EQ(first, 2u);
    const auto walk = [&] {
        std::vector<uint32_t> slots;
        // Steps count from first. With first 2, slots 4095, 0 and 1 lie at steps 4093, 4094 and
        // 4095, and a step of Ring_Slots or more ends the walk.
        for (uint32_t step = Next_Report_Candidate(*ring_, first, 0); step < Ring_Slots;
             step = Next_Report_Candidate(*ring_, first, step + 1))
            slots.push_back(Walk_Slot(first, step));
        return slots;
    };
    EXPECT_EQ(walk(), (std::vector<uint32_t>{Ring_Slots - 1, 0, 1}));

    // Two more come in and are stored while the walk is on its way through the empty slots.
    Append(Make_Event("1", "1130", 4));
    Append(Make_Event("1", "1130", 5));
    // Slots 2 and 3 now hold stored alarms and Head is 4, yet a walk still begun from first 2
    // passes them over.
    Store_New_Events(*ring_, Guard(), path_, gate_);
    EXPECT_EQ(walk(), (std::vector<uint32_t>{Ring_Slots - 1, 0, 1}));
    // From the new oldest slot 4, slot 4095 is 4091 steps on, which is Ring_Slots - 5.
    EXPECT_EQ(Next_Report_Candidate(*ring_, Oldest_Slot(*ring_), 0), Ring_Slots - 5)
        << "the next walk begins at the oldest";
}

// What happens to the ring between the copy for a report and the mark of its acknowledgement.
enum class Meanwhile { Nothing, Ring_Cleared, Slot_Overwritten, Dispatcher_Paused };

struct Mark_Case {
    const char* Name;
    Meanwhile Change;
    bool Marked;
};

class Mark_After_Report_Test : public Event_Ring_Test,
                               public testing::WithParamInterface<Mark_Case> {};

// Slot 0 is stored and copied, then changed as the case says. Status and file byte are read after
// the change, so unmarked cases must leave them as the change left them.
TEST_P(Mark_After_Report_Test, MarksOnlyTheRecordThatWasReported) {
    const Mark_Case& c = GetParam();
    Append(Make_Event("OLD", "1130", 1));
    Store_New_Events(*ring_, Guard(), path_, gate_);
    const auto copy = Copy_For_Report(*ring_, Guard(), gate_, 0);
    ASSERT_TRUE(copy.has_value());
    switch (c.Change) {
    case Meanwhile::Nothing:
        break;
    case Meanwhile::Ring_Cleared:
        Clear_Events(*ring_, Guard(), path_, gate_, [] {});
        break;
    case Meanwhile::Slot_Overwritten: // the ring went round with the automation output off
        // With Head back at 0, an append without output, which may overwrite a stored, unreported
        // alarm, replaces the copied record in slot 0.
        ring_->Head = 0;
        ASSERT_EQ(Append(Make_Event("NEW", "1130", 2), false), 0u);
        break;
    case Meanwhile::Dispatcher_Paused: // "Delete all objects", for example
        // Reset then Set: the gate is closed and opened again between the copy and the mark.
        gate_.Reset_Event();
        gate_.Set();
        break;
    }
    const uint8_t status_before = Event_Status(Slot(0));
    const std::byte file_before = Read_Bytes<std::byte>(path_)[Slot_Offset(0)];

    Data_File file;
    ASSERT_FALSE(file.Open_Write(path_).Failed());
    const Mark_Result result = Mark_Reported(*ring_, Guard(), *copy, file);
    EXPECT_EQ(result.Marked, c.Marked);
    EXPECT_FALSE(result.Error.Failed());
    const std::byte file_status = Read_Bytes<std::byte>(path_)[Slot_Offset(0)];
    EXPECT_EQ(Event_Status(Slot(0)), c.Marked ? 7 : status_before);
    EXPECT_EQ(file_status, c.Marked ? std::byte{7} : file_before);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, Mark_After_Report_Test,
    testing::Values(Mark_Case{"Nothing", Meanwhile::Nothing, true},
                    Mark_Case{"RingCleared", Meanwhile::Ring_Cleared, false},
                    Mark_Case{"SlotOverwritten", Meanwhile::Slot_Overwritten, false},
                    // Acknowledged all the same: left unmarked it would be reported twice.
                    Mark_Case{"DispatcherPaused", Meanwhile::Dispatcher_Paused, true}),
    [](const auto& instance) { return std::string(instance.param.Name); });

// With qualifier "1130", status 2 and 3 are reportable and 0, 1, 6 and 7 are not. Only the exact
// qualifier "NULL" excludes an event, so "NULX" and an empty qualifier are reportable.
TEST(Is_Reportable, OnlyStoredUnreportedAlarms) {
    struct Case {
        uint8_t Status;
        const char* Qualifier;
        bool Reportable;
    };
    const Case cases[] = {
        {0, "1130", false}, {1, "1130", false}, {3, "1130", true},
        {7, "1130", false}, {2, "1130", true},  {6, "1130", false},
        {3, "NULL", false}, {3, "NULX", true},  {3, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.Status} << " " << c.Qualifier);
        Event_Record record = Make_Event("1", c.Qualifier, 1);
        record.Status = c.Status;
        EXPECT_EQ(Is_Reportable(record), c.Reportable);
    }
}

TEST_F(Event_Ring_Test, ClearEventsPausesTheDispatcherAndZeroesRingAndFile) {
    for (int i = 0; i < 5; ++i)
        Append(Make_Event("1", "1130", i));
    Store_New_Events(*ring_, Guard(), path_, gate_);

    bool refreshed = false;
    // The callback checks the state mid-clear: gate closed, Head 0, and the file zeroed at full
    // ring size.
    const File_Error error = Clear_Events(*ring_, Guard(), path_, gate_, [&] {
        refreshed = true;
        EXPECT_FALSE(gate_.Is_Set()); // the list is refreshed before the dispatcher resumes
        EXPECT_EQ(ring_->Head, 0u);
        const auto file = Read_Bytes<std::byte>(path_);
        EXPECT_EQ(file.size(), sizeof(Event_Ring));
        EXPECT_TRUE(
            std::all_of(file.begin(), file.end(), [](auto b) { return b == std::byte{0}; }));
    });
    EXPECT_FALSE(error.Failed());
    EXPECT_TRUE(refreshed);
    // Afterwards the gate is open, the first five slots are empty, and the next append goes to
    // slot 0.
    EXPECT_TRUE(gate_.Is_Set());
    for (uint32_t slot = 0; slot < 5; ++slot)
        EXPECT_EQ(Event_Status(Slot(slot)), 0);
    EXPECT_EQ(Append(Make_Event("2", "1130", 9)), 0u);
}

TEST_F(Event_Ring_Test, ClearEventsClearsTheImageEvenWhenTheFileCannotBeWritten) {
    Append(Make_Event("1", "1130", 1));
    // With the file gone the clear fails at Open, yet it still refreshes, reopens the gate and
    // empties the ring in memory.
    std::filesystem::remove(path_);
    bool refreshed = false;
    const File_Error error = Clear_Events(*ring_, Guard(), path_, gate_, [&] { refreshed = true; });
    EXPECT_EQ(error.Step, File_Step::Open);
    EXPECT_TRUE(refreshed);
    EXPECT_TRUE(gate_.Is_Set());
    EXPECT_EQ(Event_Status(Slot(0)), 0);
    EXPECT_EQ(ring_->Head, 0u);
}

TEST_F(Event_Ring_Test, RecordsWrittenButNotReportedBeforeARestartAreStoredAndReportedAgain) {
    Append(Make_Event("1", "1130", 1));
    Append(Make_Event("2", "NULL", 2));
    Store_New_Events(*ring_, Guard(), path_, gate_);

    // Loaded from the file, the alarm's status is New again because the file holds 1. The walk
    // stores it anew and makes it reportable, while the link test stays unreportable and Head 2 is
    // kept.
    auto restarted = std::make_unique<Event_Ring>();
    ASSERT_EQ(Load_Event_Ring(path_, *restarted), "");
    EXPECT_EQ(Event_Status(restarted->Slot[0]), Status_New);
    EXPECT_FALSE(Store_New_Events(*restarted, Guard(), path_, gate_).Failed());
    EXPECT_EQ(Event_Status(restarted->Slot[0]), Status_New | Status_Stored);
    EXPECT_TRUE(Is_Reportable(restarted->Slot[0]));
    EXPECT_FALSE(Is_Reportable(restarted->Slot[1]));
    EXPECT_EQ(restarted->Head, 2u);
}

} // namespace
