#include "store/core/event_ring.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>

namespace {

constexpr uint32_t Slot_Mask = Ring_Slots - 1;
static_assert((Ring_Slots & Slot_Mask) == 0, "slot numbers wrap by masking");

constexpr size_t Qualifier_Size = sizeof(Event_Record::Qualifier_Event);
// A record's bytes after its Status byte.
constexpr size_t Body_Size = sizeof(Event_Record) - 1;

std::atomic_ref<uint8_t> Status_Of(const Event_Record& record) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(record.Status));
}

std::atomic_ref<uint32_t> Head_Of(const Event_Ring& ring) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(ring.Head));
}

std::byte* Body_Of(Event_Record& record) {
    return reinterpret_cast<std::byte*>(&record) + 1;
}

const std::byte* Body_Of(const Event_Record& record) {
    return reinterpret_cast<const std::byte*>(&record) + 1;
}

uint64_t Slot_Offset(uint32_t slot) {
    return offsetof(Event_Ring, Slot) + uint64_t{sizeof(Event_Record)} * slot;
}

bool Is_Link_Test(const char* qualifier) {
    return std::strncmp(qualifier, "NULL", Qualifier_Size) == 0;
}

// A record not yet in the file must not be overwritten: it was acknowledged, and the store step
// is about to write it. While the automation output is configured an alarm nobody has seen
// must not be either; a stored link test is never reported, so it may go.
bool May_Overwrite(const Event_Record& record, uint8_t status, bool keep_unreported) {
    if (status == 0 || (status & Status_Reported) != 0) return true;
    if ((status & Status_Stored) == 0) return false;
    return !keep_unreported || Is_Link_Test(record.Qualifier_Event);
}

// Every change of the image bumps the count after it is made (the lock is still held).
void Count_Change(Ring_Guard guard) {
    guard.Changes.fetch_add(1, std::memory_order_release);
}

// The slot as it goes to the file: its bytes with Status 1 (written, not yet reported).
File_Error Write_Slot(Data_File& file, const Event_Ring& ring, uint32_t slot,
                      Through through = Through::Mapping) {
    std::array<std::byte, sizeof(Event_Record)> bytes;
    bytes[0] = std::byte{Status_New};
    std::memcpy(bytes.data() + 1, Body_Of(ring.Slot[slot]), Body_Size);
    return file.Write_At(Slot_Offset(slot), bytes, through);
}

File_Error Write_Status(Data_File& file, uint32_t slot, uint8_t status,
                        Through through = Through::Mapping) {
    const std::byte byte{status};
    return file.Write_At(Slot_Offset(slot), std::span(&byte, 1), through);
}

// Head as it is now, read under the lock (or by the intake, which alone moves it), so that the
// last write of Head is the newest value.
File_Error Write_Head(Data_File& file, const Event_Ring& ring, const Ring_Seam& seam,
                      Through through = Through::Mapping) {
    const uint32_t head = Head_Of(ring).load(std::memory_order_relaxed) & Slot_Mask;
    if (seam) seam(Ring_Moment::Head_Read, head);
    return file.Write_At(0, std::as_bytes(std::span(&head, 1)), through);
}

// Status bytes and Head are zeroed as the atomics they are; readers may be looking at them.
void Zero_Image(Event_Ring& ring) {
    Head_Of(ring).store(0, std::memory_order_relaxed);
    for (Event_Record& record : ring.Slot) {
        Status_Of(record).store(0, std::memory_order_relaxed);
        std::memset(Body_Of(record), 0, Body_Size);
    }
}

File_Error Slot_Out_Of_Range() {
    return {File_Step::Seek, EINVAL};
}

} // namespace

namespace {

constexpr uint8_t Known_Status_Bits = Status_New | Status_Stored | Status_Reported;

// What no writer of the ring ever stores: a damaged sector or another program's bytes.
bool Is_Impossible(const Event_Record& record) {
    if (record.Status == 0) return false;
    if ((record.Status & ~Known_Status_Bits) != 0) return true;
    for (const char c : record.Account_Number) {
        if (c == 0) return false;
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return true;
    }
    return true; // no terminator
}

} // namespace

std::string Load_Event_Ring(const std::string& path, Event_Ring& ring) {
    std::string message = Load_Data_File(path, std::as_writable_bytes(std::span(&ring, 1)));
    uint32_t impossible = 0;
    for (Event_Record& record : ring.Slot) {
        if (!Is_Impossible(record)) continue;
        std::memset(&record, 0, sizeof record);
        ++impossible;
    }
    if (impossible != 0) {
        if (!message.empty()) message += " ";
        message += "File " + path + ": " + std::to_string(impossible) +
                   " records with impossible fields are read as empty slots.";
    }
    return message;
}

uint8_t Event_Status(const Event_Record& record) {
    return Status_Of(record).load(std::memory_order_acquire);
}

std::optional<uint32_t> Append_Event(Event_Ring& ring, Ring_Guard guard, const Event_Record& record,
                                     bool keep_unreported) {
    std::lock_guard lock(guard.Mutex);
    const uint32_t slot = Head_Of(ring).load(std::memory_order_relaxed) & Slot_Mask;
    Event_Record& target = ring.Slot[slot];
    if (!May_Overwrite(target, Event_Status(target), keep_unreported)) return std::nullopt;
    std::memcpy(Body_Of(target), Body_Of(record), Body_Size);
    Status_Of(target).store(Status_New, std::memory_order_release);
    Head_Of(ring).store((slot + 1) & Slot_Mask, std::memory_order_relaxed);
    Count_Change(guard);
    return slot;
}

bool Ring_Has_Room(const Event_Ring& ring, uint32_t count, bool keep_unreported) {
    const uint32_t head = Head_Of(ring).load(std::memory_order_relaxed);
    for (uint32_t k = 0; k < count && k < Ring_Slots; ++k) {
        const Event_Record& record = ring.Slot[(head + k) & Slot_Mask];
        if (!May_Overwrite(record, Event_Status(record), keep_unreported)) return false;
    }
    return true;
}

File_Error Store_New_Events(Event_Ring& ring, Ring_Guard guard, const std::string& path,
                            platform::Event& Dispatch_Gate, const Ring_Seam& seam) {
    Data_File file;
    for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
        // Most slots are passed over on their Status alone, without a lock; the Status is
        // looked at again under the lock.
        if ((Event_Status(ring.Slot[slot]) & (Status_New | Status_Stored)) != Status_New) continue;
        // Read before the gate is tested: a clear that starts later shows in the count.
        const uint64_t gate_resets = Dispatch_Gate.Resets();
        if (!Dispatch_Gate.Is_Set()) break;
        if (!file.Is_Open()) {
            if (const File_Error error = file.Open_Write(path); error.Failed()) return error;
        }
        std::lock_guard lock(guard.Mutex);
        // A clear that began since the slot was looked at has emptied it, or is about to.
        if (Dispatch_Gate.Resets() != gate_resets) break;
        Event_Record& record = ring.Slot[slot];
        if ((Event_Status(record) & (Status_New | Status_Stored)) != Status_New) continue;
        if (const File_Error error = Write_Slot(file, ring, slot); error.Failed()) return error;
        if (seam) seam(Ring_Moment::Slot_Written, slot);
        Status_Of(record).fetch_or(Status_Stored, std::memory_order_acq_rel);
        Count_Change(guard);
    }
    if (file.Is_Open()) {
        std::lock_guard lock(guard.Mutex);
        Write_Head(file, ring, seam);
    }
    return {};
}

File_Error Store_Event(Event_Ring& ring, Ring_Guard guard, uint32_t slot, const std::string& path) {
    if (slot >= Ring_Slots) return Slot_Out_Of_Range();
    Data_File file;
    if (const File_Error error = file.Open_Write(path); error.Failed()) return error;
    return Store_Event(ring, guard, slot, file);
}

File_Error Store_Event(Event_Ring& ring, Ring_Guard guard, uint32_t slot, Data_File& file,
                       Through through) {
    if (slot >= Ring_Slots) return Slot_Out_Of_Range();
    Event_Record& record = ring.Slot[slot];
    // Cleared since the append: an empty slot must not reach the file as an event.
    if ((Event_Status(record) & Status_New) == 0) return {};
    // Written without the lock, which the dispatcher's marks would otherwise wait for behind
    // two file writes per event. The intake alone writes the slot's bytes and moves Head, and a
    // clear waits for its frame lock; the dispatcher may meanwhile store the same bytes, or
    // report and mark the event, which the status check below puts back into the file.
    File_Error error = Write_Slot(file, ring, slot, through);
    if (!error.Failed()) error = Write_Head(file, ring, {}, through);
    if (error.Failed()) return error;
    std::lock_guard lock(guard.Mutex);
    const uint8_t before = Status_Of(record).fetch_or(Status_Stored, std::memory_order_acq_rel);
    if ((before & Status_Stored) == 0) Count_Change(guard);
    // The dispatcher may have stored, reported and marked the record in the meantime; its
    // status byte in the file must not stay at the 1 written above.
    if ((before & Status_Reported) != 0)
        return Write_Status(file, slot, static_cast<uint8_t>(before | Status_Stored), through);
    return {};
}

void Give_Back_Slot(Event_Ring& ring, Ring_Guard guard, uint32_t slot) {
    if (slot >= Ring_Slots) return;
    std::lock_guard lock(guard.Mutex);
    Status_Of(ring.Slot[slot]).store(0, std::memory_order_release);
    Count_Change(guard);
}

Ring_Counts Count_Ring_Slots(const Event_Ring& ring, Ring_Guard guard) {
    const std::lock_guard lock(guard.Mutex);
    Ring_Counts counts;
    for (const Event_Record& record : ring.Slot) {
        const uint8_t status = Event_Status(record);
        if (status == 0) continue;
        ++counts.In_Use;
        counts.Unreported +=
            (status & Status_Reported) == 0 && !Is_Link_Test(record.Qualifier_Event);
    }
    return counts;
}

bool Is_Link_Test_Event(const Event_Record& record) {
    return Is_Link_Test(record.Qualifier_Event);
}

bool Is_Reportable(const Event_Record& record) {
    return (record.Status & (Status_Stored | Status_Reported)) == Status_Stored &&
           !Is_Link_Test(record.Qualifier_Event);
}

namespace {

bool Stored_Not_Reported(const Event_Record& record) {
    return (Event_Status(record) & (Status_Stored | Status_Reported)) == Status_Stored;
}

} // namespace

uint32_t Oldest_Slot(const Event_Ring& ring) {
    return Head_Of(ring).load(std::memory_order_relaxed) & Slot_Mask;
}

uint32_t Walk_Slot(uint32_t first, uint32_t step) {
    return (first + step) & Slot_Mask;
}

uint32_t Next_Report_Candidate(const Event_Ring& ring, uint32_t first, uint32_t from) {
    // While events are reported the intake cannot pass an older one not yet reported, so Head
    // goes less than once round during a walk.
    const uint32_t appended = (Oldest_Slot(ring) - first) & Slot_Mask;
    for (from = std::max(from, appended); from < Ring_Slots; ++from)
        if (Stored_Not_Reported(ring.Slot[Walk_Slot(first, from)])) break;
    return from;
}

std::optional<Report_Copy> Copy_For_Report(Event_Ring& ring, Ring_Guard guard,
                                           platform::Event& Dispatch_Gate, uint32_t slot) {
    if (slot >= Ring_Slots) return std::nullopt;
    // Most slots are passed over on their Status alone, without the lock.
    if (!Stored_Not_Reported(ring.Slot[slot])) return std::nullopt;
    std::lock_guard lock(guard.Mutex);
    Report_Copy copy{slot, ring.Slot[slot]};
    if (!Dispatch_Gate.Is_Set() || !Is_Reportable(copy.Record)) return std::nullopt;
    return copy;
}

Mark_Result Mark_Reported(Event_Ring& ring, Ring_Guard guard, const Report_Copy& reported,
                          Data_File& file, const Ring_Seam& seam, Through through) {
    const uint32_t slot = reported.Slot;
    if (slot >= Ring_Slots) return {false, Slot_Out_Of_Range()};
    if (!file.Is_Open()) return {false, {File_Step::Open, EBADF}};
    std::lock_guard lock(guard.Mutex);
    Event_Record& record = ring.Slot[slot];
    // The ring cleared (also a clear already over), or the slot taken by a newer event: the
    // acknowledgement is not for what the slot holds now. The gate is not asked: it is also
    // reset for work that leaves the ring alone (deleting all objects, shutdown), and an
    // acknowledged report left unmarked would go out a second time. A slot that holds the very
    // same event again (every field, to the second) holds what was acknowledged.
    if ((Event_Status(record) & (Status_Stored | Status_Reported)) != Status_Stored ||
        std::memcmp(Body_Of(record), Body_Of(reported.Record), Body_Size) != 0)
        return {};
    if (seam) seam(Ring_Moment::Mark_Checked, slot);
    const uint8_t status =
        Status_Of(record).fetch_or(Status_Reported, std::memory_order_acq_rel) | Status_Reported;
    Count_Change(guard);
    return {true, Write_Status(file, slot, status, through)};
}

File_Error Clear_Events(Event_Ring& ring, Ring_Guard guard, const std::string& path,
                        platform::Event& Dispatch_Gate, const std::function<void()>& refresh_list,
                        std::mutex* frames) {
    Dispatch_Gate.Reset_Event();
    // The dispatcher tests the gate before every slot; this lets it leave the ring.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    File_Error error;
    {
        std::unique_lock<std::mutex> whole_frames;
        if (frames != nullptr) whole_frames = std::unique_lock(*frames);
        std::lock_guard lock(guard.Mutex);
        Zero_Image(ring);
        Data_File file;
        error = file.Open_Write(path);
        if (!error.Failed()) error = file.Write_At(0, std::as_bytes(std::span(&ring, 1)));
        Count_Change(guard);
    }
    refresh_list();
    Dispatch_Gate.Set();
    return error;
}
