#pragma once
// The event ring: appending received events in memory, mirroring them in the ring file, and
// the status changes the dispatcher makes. The window thread appends, stores before an
// acknowledgement, reads and clears; the dispatcher stores and marks. Every change of the image
// and every write of the ring file is made under the ring's lock, so that an append, a store, a
// mark and a clear never interleave; the Status byte is atomic besides, because readers look at
// it without the lock to find the slots worth taking the lock for.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/event.h"
#include "records/event_record.h"
#include "store/core/data_file.h"

// What the ring's threads share besides its image, whose bytes are the file's: the lock held
// around every change of the image and every write of the ring file, and the count of those
// changes, which the event list watches. Both objects outlive every user of the ring.
struct Ring_Guard {
    std::mutex& Mutex;
    std::atomic<uint64_t>& Changes;
};

// The moments inside the dispatcher's work on the ring where a slow disk or a preempted thread
// gives the other threads time: a slot written to the file but not yet marked stored, Head read
// for the file but not yet written, a report's acknowledgement checked but not yet marked. A
// seam called there (with the slot, or the Head read) lets a test act in that moment; the
// program passes none.
enum class Ring_Moment : uint8_t { Slot_Written, Head_Read, Mark_Checked };
using Ring_Seam = std::function<void(Ring_Moment moment, uint32_t slot)>;

// Loads the ring file into the ring (see Load_Data_File). A record whose stored fields cannot
// be (a Status with other bits than the known ones, an account with a non-printing character)
// is read as an empty slot. "" unless the file was set aside, or such records were found.
// Start-up only, before any other thread uses the ring.
std::string Load_Event_Ring(const std::string& path, Event_Ring& ring);

// The Status byte, read with acquire ordering; readers on any thread use this.
uint8_t Event_Status(const Event_Record& record);

// Copies the record into the slot at Head with Status 1 and advances Head. Memory only. Returns
// the slot used, or nothing when the slot at Head holds an event that must not be lost; nothing
// is changed then. A record not yet written to the file is never overwritten. keep_unreported
// (the automation output is configured, and an event waits for its report): neither is an
// alarm that is not yet reported. Without it the oldest event gives way, reported or not.
std::optional<uint32_t> Append_Event(Event_Ring& ring, Ring_Guard guard, const Event_Record& record,
                                     bool keep_unreported);

// The slots that hold an event, and the events among them still waiting for their report (as
// Is_Reportable says, or not yet stored), counted under the lock so that they belong together.
struct Ring_Counts {
    uint32_t In_Use = 0;
    uint32_t Unreported = 0;
};
Ring_Counts Count_Ring_Slots(const Event_Ring& ring, Ring_Guard guard);

// Whether the next count appends all find their slot free by Append_Event's rule (count at most
// Ring_Slots), so that the events of one frame are stored all or not at all. Only the intake
// appends, and the other threads only free slots, so the answer holds until it appends; it asks
// without the ring's lock, under its frame lock, which a clear takes as well.
bool Ring_Has_Room(const Event_Ring& ring, uint32_t count, bool keep_unreported);

// The dispatcher's store step: walks slots 0..4095 while Dispatch_Gate is set, writes each
// slot with Status & 3 == 1 (with Status 1 in the file) and then sets Status_Stored; after the
// walk, if the file was opened and nothing failed, writes Head (upper bits zero). A slot is
// skipped, and the walk ends, when Dispatch_Gate was reset since the walk looked at the slot.
File_Error Store_New_Events(Event_Ring& ring, Ring_Guard guard, const std::string& path,
                            platform::Event& Dispatch_Gate, const Ring_Seam& seam = {});

// Writes one slot (Status 1 in the file) and Head, then sets Status_Stored: lets the intake
// have an accepted event in the file before it acknowledges it (after a flush of the file,
// which the caller makes once for every frame of its pass). A slot emptied meanwhile is left
// alone. The intake's thread, under its frame lock (a clear takes it too): the file writes
// are made without the ring's lock.
File_Error Store_Event(Event_Ring& ring, Ring_Guard guard, uint32_t slot, const std::string& path);
// The same through a ring file the caller keeps open (Data_File::Open_Write or Open_Mapped), so
// that a busy receiver does not open and close the file for every event; through says how the
// bytes reach a mapped file.
File_Error Store_Event(Event_Ring& ring, Ring_Guard guard, uint32_t slot, Data_File& file,
                       Through through = Through::Mapping);

// An appended event whose write or flush failed: its frame is not acknowledged, so the slot is
// emptied in memory (the dispatcher never reports it; the panel sends the frame again). The
// intake's thread, under its frame lock.
void Give_Back_Slot(Event_Ring& ring, Ring_Guard guard, uint32_t slot);

// A link test ("NULL"): stored like an event, never reported.
bool Is_Link_Test_Event(const Event_Record& record);

// Whether the dispatcher reports the record: stored, not yet reported, not a link test.
bool Is_Reportable(const Event_Record& record);

// A record taken out of the ring for its report.
struct Report_Copy {
    uint32_t Slot;
    Event_Record Record;
};

// The slot the next append fills: once the ring has gone round, the oldest event's. Reports
// walk the ring from it, oldest event first, which is also the order in which the intake needs
// slots reported to take new events into them.
uint32_t Oldest_Slot(const Event_Ring& ring);

// The slot `step` slots on in a walk of all slots from `first` round to the one before it.
uint32_t Walk_Slot(uint32_t first, uint32_t step);

// Of a walk from `first` (Oldest_Slot when the walk began): the first step from `from` on whose
// slot (Walk_Slot) says stored and not yet reported; Ring_Slots when none. The slots appended
// since the walk began (from `first` up to Head) are passed over: their events are newer than
// any other the walk finds, and lead the next walk's newest. Read without the lock, so that a
// pass over a quiet ring costs no lock per slot. Only a hint: Copy_For_Report decides under the
// lock.
uint32_t Next_Report_Candidate(const Event_Ring& ring, uint32_t first, uint32_t from);

// The slot's record when it is reportable and Dispatch_Gate is set: the report is formatted
// from this copy, which no append can change while the line is on its way.
std::optional<Report_Copy> Copy_For_Report(Event_Ring& ring, Ring_Guard guard,
                                           platform::Event& Dispatch_Gate, uint32_t slot);

struct Mark_Result {
    // false: the ring was cleared since the copy was taken, or the slot holds another record
    // now; nothing was changed.
    bool Marked = false;
    File_Error Error; // writing the status byte failed; the record counts as reported all the same
};

// Sets Status_Reported in memory, then writes the one status byte at its file offset through
// the file the dispatcher opened for its report step, as through says; only when the
// slot still holds the record that was reported. A pause of the dispatcher since the copy
// (Dispatch_Gate reset and set again) does not stop the mark: the report was acknowledged.
Mark_Result Mark_Reported(Event_Ring& ring, Ring_Guard guard, const Report_Copy& reported,
                          Data_File& file, const Ring_Seam& seam = {},
                          Through through = Through::Mapping);

// Pauses the dispatcher (resets Dispatch_Gate, waits 50 ms), zeroes the ring, rewrites the
// whole file, calls refresh_list and sets the gate again. The image is cleared even when the
// file cannot be rewritten; the error is returned for the caller to ignore or log. frames, when
// given, is taken with the ring's lock for the zeroing only (not for the pause): the intake holds
// it for each frame, so a frame of several events is cleared or kept whole.
File_Error Clear_Events(Event_Ring& ring, Ring_Guard guard, const std::string& path,
                        platform::Event& Dispatch_Gate, const std::function<void()>& refresh_list,
                        std::mutex* frames = nullptr);
