#pragma once
// The object table: one record per account with its last event and its supervision (ping)
// state, mirrored record by record in the object file. Store_Mutex is held by every reader and
// writer of the table (and of its file): the receiver's intake and supervision tick, the object
// list, the metrics' counts. The dispatcher alone goes without it: it only clears
// Ping_Report_Due, so Ping_State is changed through atomic bit operations. The functions that
// take the mutex as a parameter lock it themselves; the others expect it held.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/event.h"
#include "records/event_record.h"
#include "records/object_record.h"
#include "store/core/data_file.h"

// Loads the object file into the table (see Load_Data_File) and arms every countdown to
// Ping_Timeout * 60. Returns "" unless the file was re-created.
std::string Load_Object_Table(const std::string& path, Object_Table& table);

// Ping_State read with acquire ordering.
uint8_t Ping_State_Of(const Object_Record& record);
// The dispatcher's clear of Ping_Report_Due once a report is acknowledged, made only while
// Ping_Lost is still as reported (set for a trouble report, clear for a restore): a restore or
// a new loss that came in while the report was on its way keeps its own report due. Whether
// it cleared.
bool Clear_Ping_Report_Due(Object_Record& record, bool reported_lost);

// A copy of record index, Ping_State read atomically; the caller holds Store_Mutex. Readers
// copy a record out and format it after the lock is released.
Object_Record Copy_Object(const Object_Table& table, uint32_t index);

inline bool Is_Object_In_Use(const Object_Record& record) {
    return record.Last_Event_Time != 0;
}

// The accounts known and, among them, those lost (no event within their time-out).
struct Object_Counts {
    uint32_t Known = 0;
    uint32_t Lost = 0;
};
Object_Counts Count_Objects(const Object_Table& table, std::mutex& Store_Mutex);

// A count of the changes of which account a record holds, or whether it holds one, made other
// than by the intake's own touches: loading, deletes, and the touches that save through a path.
// Object_Index rebuilds itself when it moved.
uint64_t Object_Layout_Changes();

struct Object_Slot {
    uint32_t Index;
    bool Is_New; // free record, or the record of the oldest account taken over in a full table
};

// The record of the account, else the first free record, else (table full) the record whose
// last event is the oldest before now (the lowest index among equals; record 0 when none is).
Object_Slot Find_Object(const Object_Table& table, const char* account, int64_t now);

// Updates the record from an accepted event: a new record gets a 6-minute time-out when the
// frame carried a signal quality, else 70 minutes; a known one has its countdown re-armed and,
// when it was lost, is restored (Ping_Lost cleared and Ping_Report_Due set in one change).
// Saves the record after the change, so a restore still due is reported after a restart.
void Touch_Object(Object_Table& table, uint32_t index, bool is_new, const Event_Record& event,
                  bool has_quality, const std::string& path, std::mutex& Store_Mutex);

// The same through an object file the caller keeps open (Data_File::Open_Write), so that a busy
// receiver does not open and close the file for every event; the caller holds Store_Mutex from
// Find_Object on. Returns the write's result.
File_Error Touch_Object(Object_Table& table, uint32_t index, bool is_new, const Event_Record& event,
                        bool has_quality, Data_File& file);

// Writes one record at its offset, write-only without creation; the caller holds Store_Mutex.
// A file that cannot be written keeps the change in memory only; the error is returned.
File_Error Save_Object(const Object_Table& table, uint32_t index, const std::string& path);
// The same through a file already open.
File_Error Save_Object(const Object_Table& table, uint32_t index, Data_File& file);

// One second of supervision: counts every countdown down and flags objects whose countdown
// runs out as lost (Ping_Lost and Ping_Report_Due in one change, then saved). Returns whether
// any object was flagged.
bool Ping_Tick(Object_Table& table, const std::string& path, std::mutex& Store_Mutex);

// Sets the time-out (minutes, 0 = off) and re-arms the countdown when it changed; saves.
void Set_Ping_Timeout(Object_Table& table, uint32_t index, uint32_t minutes,
                      const std::string& path, std::mutex& Store_Mutex);

// Removes the object on row index + 1 of the object list (row_count includes the header row):
// the records behind it move one place to the front, then the whole file is rewritten. With
// row_count Object_Capacity every record behind it moves, also one added a moment ago.
void Delete_Object(Object_Table& table, uint32_t index, uint32_t row_count, const std::string& path,
                   std::mutex& Store_Mutex);

// When the object file exists: pauses the dispatcher (resets Dispatch_Gate, waits 50 ms),
// zeroes the table and the file, calls refresh_list and sets the gate again. Returns whether
// the file existed (and the table was cleared). The caller stops and restarts the ping timer.
bool Delete_All_Objects(Object_Table& table, const std::string& path, std::mutex& Store_Mutex,
                        platform::Event& Dispatch_Gate, const std::function<void()>& refresh_list);
