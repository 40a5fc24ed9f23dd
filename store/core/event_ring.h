#pragma once
// The event ring: appending received events in memory, mirroring them in the ring file, and
// the status changes the dispatcher makes. The window thread appends, stores before an
// acknowledgement, reads and clears; the dispatcher stores and marks. A record is published by
// its Status byte, so every Status access goes through the atomic helpers here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/event.h"
#include "records/event_record.h"
#include "store/core/data_file.h"

// Loads the ring file into the ring (see Load_Data_File); "" unless the file was re-created.
std::string Load_Event_Ring(const std::string& path, Event_Ring& ring);

// The Status byte, read with acquire ordering: the record's other bytes are complete once it
// shows Status_New. Readers on any thread (event list, dispatcher) use this.
uint8_t Event_Status(const Event_Record& record);

// Copies the record into the slot at Head with Status 1 (published last) and advances Head.
// Memory only. Returns the slot used, or nothing when the slot at Head still holds an event
// that must not be lost: one not yet written to the file, or one not yet reported that is not
// a link test ("NULL"). Nothing is changed then.
std::optional<uint32_t> Append_Event(Event_Ring& ring, const Event_Record& record);

// Whether the next count appends all find their slot free (count at most Ring_Slots), so that
// the events of one frame are stored all or not at all. Only the window thread appends, and the
// dispatcher only frees slots, so the answer holds until the appends are made.
bool Ring_Has_Room(const Event_Ring& ring, uint32_t count);

// Result of one store walk of the dispatcher.
struct Store_Result {
    File_Error Error;         // the step that failed (open, seek or write); the walk ended there
    bool File_Opened = false; // the file was opened in this walk: refresh the event list
};

// The dispatcher's store step: walks slots 0..4095 while Dispatch_Gate is set, writes each
// slot with Status & 3 == 1 (with Status 1 in the file) and then sets Status_Stored; after the
// walk, if the file was opened and nothing failed, writes Head (upper bits zero).
Store_Result Store_New_Events(Event_Ring& ring, const std::string& path,
                              platform::Event& Dispatch_Gate);

// Writes one slot (Status 1 in the file) and Head, then sets Status_Stored: lets the intake
// have an accepted event in the file before it acknowledges it. Window thread; safe beside a
// running Store_New_Events.
File_Error Store_Event(Event_Ring& ring, uint32_t slot, const std::string& path);
// The same through a ring file the caller keeps open (Data_File::Open_Write), so that a busy
// receiver does not open and close the file for every event.
File_Error Store_Event(Event_Ring& ring, uint32_t slot, Data_File& file);

// Whether the dispatcher reports the record: stored, not yet reported, not a link test.
// Safe against a concurrent Append_Event overwriting a link test in the same slot.
bool Is_Reportable(const Event_Record& record);

// Sets Status_Reported in memory, then writes the one status byte at its file offset through
// the file the dispatcher opened for its report step (Data_File::Open_Write).
File_Error Mark_Reported(Event_Ring& ring, uint32_t slot, Data_File& file);

// Pauses the dispatcher (resets Dispatch_Gate, waits 50 ms), zeroes the ring, rewrites the
// whole file, calls refresh_list and sets the gate again. The image is cleared even when the
// file cannot be rewritten; the error is returned for the caller to ignore or log.
File_Error Clear_Events(Event_Ring& ring, const std::string& path, platform::Event& Dispatch_Gate,
                        const std::function<void()>& refresh_list);
