#pragma once
// The receiver port's read handler, past the socket: the raw bytes to the data log, each frame
// decoded and stored, the answer chosen, and the log lines of intake. On the receiver port's
// thread; settings from the state's published copy, one per pass over the ready connections.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "receiver/core/frame_intake.h"
#include "receiver/core/store_faults.h"
#include "receiver/rated_log_line.h"
#include "records/settings_record.h"
#include "store/core/data_file.h"

struct Receiver_State;

// The main window's panel 2 while the ring file cannot be written (at start-up or since a
// failed write); it outranks "Event store full", which comes back when the writes do.
inline constexpr const char* Store_Cannot_Write_Text =
    "Event store cannot write: panels are not acknowledged.";

class Event_Intake {
  public:
    // The state outlives the intake.
    explicit Event_Intake(Receiver_State& state) : state_(state) {}

    // The bytes of one read, as they arrived: to the data log.
    void Received(std::span<const uint8_t> bytes);
    // A datagram's bytes as they arrived, with its sender: to the data log.
    void Received_Datagram(std::span<const uint8_t> bytes, const std::string& address,
                           int32_t port);
    // Takes in one frame of the connection's stream. The result (the answer to send, the
    // connection's countdown ticks) stays valid until the next frame.
    Intake_Result& Take_In(std::span<uint8_t> frame, const std::string& address);
    // The end of a pass over the ready connections, once its answers are out: the settings and
    // keys taken for its frames are let go, and the object list and the dispatcher are told of
    // what its answered frames stored.
    void Pass_Done();
    // Puts the ring file's writes since the last flush on stable storage (Flush_Ring).
    File_Error Flush_Ring();
    // The flush failed for the stored frame: its slots are given back, it is not answered, and
    // the failure is logged once per kind.
    void Not_Flushed(Intake_Result& result, const File_Error& error);
    // After the answer has gone out: a stored event is remembered against repeats, and the
    // object list and the dispatcher are told of it at the end of the pass.
    void Answered(const Intake_Result& result);
    // A burst of bytes that hold no frame begins on the connection, at now_ms (steady
    // milliseconds): logged at the rate of a line an outsider can flood.
    void Unrecognised(const std::string& address, int32_t port, int64_t now_ms);
    // From the receiver's timer, once a tick: the count line of unrecognised data when one is
    // due, and the end of a full ring.
    void Tick(int64_t now_ms);

  private:
    Intake_Store Store();
    void Store_Failed(const File_Error& error);
    void Show_Store_Panel();

    Receiver_State& state_;
    // The settings and keys for the frames of one pass, taken at its first frame: the key that
    // deciphered a frame lives in keys_ until the pass's answers are out.
    std::shared_ptr<const Settings_Record> published_;
    std::shared_ptr<const Account_Keys> keys_;
    // What the pass's answered frames stored, for Pass_Done.
    bool objects_changed_ = false;
    bool dispatcher_work_ = false;
    Intake_Result result_;
    // The event frames stored lately (Repeat_Table_Entries at most), by a secret of this run.
    Repeat_Table repeats_{Random_Repeat_Secret()};
    // The AES contexts of this thread's keys, kept from frame to frame.
    AES_Contexts ciphers_;
    // Where each account's object is, kept from frame to frame.
    Object_Index objects_index_;
    // The ring and object files, kept open between frames.
    Data_File ring_file_;
    Data_File object_file_;
    // The ring refuses events: logged once when it starts and once when it ends, at a tick with
    // no event refused since the tick before and the last one taken. A full ring takes one event
    // per report and refuses the next: logged at each change, both lines would come per event.
    bool ring_full_ = false;
    bool refused_since_tick_ = false;
    bool last_event_taken_ = false;
    // The ring file's failed writes and flushes while they last.
    Store_Faults store_faults_;
    // Whether the automation output was configured for the frames last taken in.
    bool output_configured_ = false;
    Rated_Log_Line unrecognised_{QStringLiteral("bursts of unrecognised data received in the "
                                                "last 10 s"),
                                 Log_Colour::Black};
};
