#pragma once
// Event intake: one frame from a panel connection in, the answer to send and how long the
// connection may stay silent out. An acknowledged frame is stored before its answer leaves:
// its events are in the ring and written to the ring file, its object in the table and the
// object file; the answer to an event waits besides for the ring file's flush (Flush_Ring),
// which the caller makes once for all the frames it took in since the last one.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/core/aes_contexts.h"
#include "receiver/core/dc09_answer.h"
#include "receiver/core/dc09_response.h"
#include "receiver/core/repeat_table.h"
#include "receiver/core/sia_data.h"
#include "records/event_record.h"
#include "records/object_record.h"
#include "store/core/account_keys.h"
#include "store/core/data_file.h"
#include "store/core/event_ring.h"
#include "store/core/object_index.h"

struct Intake_Settings {
    uint8_t AES_Mode;
    const uint8_t* Key; // 32 bytes
    uint8_t Time_Synch;
    int32_t Conn_Timeout;
    // The automation output is configured: alarms not yet reported are not overwritten (see
    // Append_Event), and a ring full of them is not acknowledged.
    bool Keep_Unreported;
    uint8_t Refuse_SIA; // "SIA-DCS" frames are refused ("DUH") like unknown tokens
    // The per-account keys (null: none): a frame of an account with its own key is deciphered
    // and answered with that key, and must be encrypted.
    const Account_Keys* Keys;
};

// Where accepted events go. Store_Mutex is held around every write of the object file. The two
// files stay open from frame to frame; they are opened when needed and closed after a failed
// write, so that the next frame opens them anew.
struct Intake_Store {
    Event_Ring& Ring;
    Ring_Guard Guard;
    Object_Table& Objects;
    const std::string& Ring_Path;
    const std::string& Object_Path;
    std::mutex& Store_Mutex;
    Data_File& Ring_File;
    Data_File& Object_File;
    // The event frames stored lately (null: every frame is taken as new).
    Repeat_Table* Repeats;
    // The index of the object table kept from frame to frame (null: Find_Object reads the
    // table).
    Object_Index* Objects_Index = nullptr;
};

enum class Intake_Outcome : uint8_t {
    Unrecognised, // no frame recognised: nothing is answered
    Refused,      // answered "NAK" or "DUH"; nothing stored (see Outside_Time_Window)
    Stored,       // stored, then answered "ACK" or "*ACK" (an event once the file is flushed)
    Ring_Full,    // accepted, but the ring has no room for all its events without losing one
                  // that must be kept: nothing stored, not answered
    Not_Stored,   // accepted, but a write or the flush of the ring file failed (Store_Error):
                  // its slots were given back, not answered
    Repeated,     // an event frame stored less than Repeat_Window_Seconds ago, sent again:
                  // answered as then ("ACK" or "*ACK"), not stored again
};

struct Intake_Result {
    Intake_Outcome Outcome = Intake_Outcome::Unrecognised;
    DC9_Answer Answer = Answer_None; // the answer to send; Answer_None: nothing is sent
    uint32_t Event_Count = 0;        // Stored and Ring_Full: the frame's events
    size_t Answer_Length = 0;        // 0: nothing is sent
    char Answer_Text[DC9_Response_Size];
    int32_t Countdown_Ticks = 0; // for Touch_Connection
    // Refused with "NAK": an encrypted frame without a timestamp, or with one outside the
    // window around the receiver's clock (perhaps a recorded frame sent again).
    bool Outside_Time_Window = false;
    std::optional<int64_t> Frame_Time_Offset; // its timestamp minus the receiver's clock, seconds
    Event_Record Record{};       // the frame as decoded and, when stored, completed (of a
                                 // "SIA-DCS" frame: what its events' records have in common)
    // Stored: the ring slots of its events, in order.
    std::array<uint32_t, SIA_Max_Events> Slots{};
    // Not_Stored: the ring file step that failed.
    File_Error Store_Error;
    // An accepted event frame with a repeat table: its key there (see Remember_Stored).
    std::optional<uint64_t> Repeat_Key;
    int64_t Repeat_Age = 0;   // Repeated: seconds since the frame was stored
    // Repeated: the frame was stored in this pass and is not answered yet; the repeat's answer
    // waits for the same flush, and is not sent if that fails.
    bool Repeat_Awaits_Flush = false;
    int32_t Sequence = 0;     // the frame's sequence number, once read
};

// Whether the panel got "ACK" or "*ACK" for the frame: it is stored, or it repeats one that is.
bool Is_Acknowledged(const Intake_Result& result);

// Once a stored frame is answered (its answer committed after the flush): its repeats within the
// window are answered at once without being stored again. Until then Take_In_Frame holds it in
// the table, so that a repeat in the same pass is not stored either; a frame given back is
// forgotten there, so its next repeat is stored.
void Remember_Stored(Repeat_Table& repeats, const Intake_Result& result);

// Whether the dispatcher has something to do for the frame: a stored event to report (only
// while the automation output is configured). A stored link test gives it nothing, nor does an
// event nobody reports, so it need not be woken for them: each wake costs it a pass over the
// ring and the object table.
bool Gives_Dispatcher_Work(const Intake_Result& result, bool output_configured);

// Whether the frame's answer waits for the ring file's flush: a stored event, or a repeat of one
// stored in the same pass. A link test is answered at once: the panel sends the next one
// anyway, and losing it loses no alarm.
bool Awaits_Flush(const Intake_Result& result);

// Puts what was written to the ring file on stable storage. A failure closes the file, so that
// the next frame opens it anew.
File_Error Flush_Ring(Intake_Store& store);

// The flush after a stored frame failed: its slots are given back, its repeats are stored
// again, and it becomes Not_Stored, with no answer (as does a repeat that waited for it).
void Give_Back_Frame(Intake_Store& store, Intake_Result& result, File_Error error);

// The problems that keep the receiver port closed: the ring or object file cannot be opened for
// reading and writing, or is not of its size (see Data_File_Write_Problem). Empty when none.
std::vector<std::string> Store_Write_Problems(const std::string& ring_path,
                                              const std::string& object_path);

// Decodes the frame (text is changed in place; an encrypted frame's time is held against
// now_utc), chooses the answer by the settings and builds it; for an acknowledged frame
// completes the record (peer address or the "[B" address, the receiver's clock now_utc,
// Status 1, the "[Q" quality), appends it to the ring (a "SIA-DCS"
// frame: one record per event, in the order sent, all or none), updates its object from the
// last of them (saved to the object file) and writes the records and Head to the ring file.
// An event frame that repeats one in store.Repeats is Repeated: answered, nothing stored.
// Called under the intake's frame lock (Intake_Mutex), which a clear of the ring takes too.
// The frame is deciphered and its "*ACK" enciphered with the key's context from ciphers, the
// calling thread's own.
void Take_In_Frame(std::span<uint8_t> text, std::string_view peer_address,
                   const Intake_Settings& settings, AES_Contexts& ciphers, Intake_Store& store,
                   int64_t now_utc, Intake_Result& result);
