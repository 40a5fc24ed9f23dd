#include "receiver/core/frame_intake.h"

#include <array>
#include <cstring>

#include "receiver/core/answer_choice.h"
#include "receiver/core/dc09_decoder.h"
#include "receiver/core/extended_data.h"
#include "receiver/core/sia_record.h"
#include "store/core/event_ring.h"
#include "store/core/object_table.h"

namespace {

void Copy_Address(char (&field)[16], std::string_view address) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, address.data(), address.size());
}

// The record as it is stored: where it came from, when, and how well the panel hears.
// Returns whether the frame carried a signal quality.
bool Complete_Record(Event_Record& record, std::span<const char> extended_data, int64_t now_utc) {
    record.Time_Received = now_utc;
    record.Status = Status_New;
    const Signal_Quality quality = Signal_Quality_Of(extended_data);
    record.Signal_Quality = quality.Value;
    if (const std::string address = Extended_Address_Of(extended_data); !address.empty())
        Copy_Address(record.IP_Address, address);
    return quality.Present;
}

// Opens the file when it is not open, then runs the change, which also changes memory when
// the file cannot be written; a failed write closes the file again. The file is mapped: a
// write that no flush follows at once is a copy into the page cache, not a system call.
template <typename Change>
File_Error Write_Through(Data_File& file, const std::string& path, size_t size,
                         const Change& change) {
    File_Error opened;
    if (!file.Is_Open()) {
        opened = file.Open_Mapped(path, size);
        file.Map_Each_Page();
    }
    const File_Error written = change(file);
    if (written.Failed()) file.Close();
    return opened.Failed() ? opened : written;
}

// Not acknowledged: nothing is sent, and the connection gets the short countdown, as when
// the ring is full; the panel sends the frame again.
void Unanswered(Intake_Result& result, Intake_Outcome outcome) {
    result.Outcome = outcome;
    result.Answer = Answer_None;
    result.Answer_Length = 0;
    result.Countdown_Ticks = Short_Connection_Ticks;
}

} // namespace

bool Gives_Dispatcher_Work(const Intake_Result& result, bool output_configured) {
    return result.Outcome == Intake_Outcome::Stored && output_configured &&
           !Is_Link_Test_Event(result.Record);
}

bool Is_Acknowledged(const Intake_Result& result) {
    return result.Outcome == Intake_Outcome::Stored || result.Outcome == Intake_Outcome::Repeated;
}

void Remember_Stored(Repeat_Table& repeats, const Intake_Result& result) {
    if (result.Outcome == Intake_Outcome::Stored && result.Repeat_Key)
        repeats.Remember(*result.Repeat_Key, result.Record.Time_Received);
}

bool Awaits_Flush(const Intake_Result& result) {
    if (result.Outcome == Intake_Outcome::Repeated) return result.Repeat_Awaits_Flush;
    return result.Outcome == Intake_Outcome::Stored && !Is_Link_Test_Event(result.Record);
}

File_Error Flush_Ring(Intake_Store& store) {
    const File_Error error = store.Ring_File.Flush();
    if (error.Failed()) store.Ring_File.Close();
    return error;
}

void Give_Back_Frame(Intake_Store& store, Intake_Result& result, File_Error error) {
    for (uint32_t k = 0; k < result.Event_Count; ++k)
        Give_Back_Slot(store.Ring, store.Guard, result.Slots[k]);
    if (result.Outcome == Intake_Outcome::Stored && result.Repeat_Key && store.Repeats != nullptr)
        store.Repeats->Forget(*result.Repeat_Key);
    Unanswered(result, Intake_Outcome::Not_Stored);
    result.Store_Error = error;
}

std::vector<std::string> Store_Write_Problems(const std::string& ring_path,
                                              const std::string& object_path) {
    std::vector<std::string> problems;
    for (const auto& [path, size] :
         {std::pair{&ring_path, sizeof(Event_Ring)}, std::pair{&object_path, sizeof(Object_Table)}})
        if (std::string problem = Data_File_Write_Problem(*path, size); !problem.empty())
            problems.push_back(std::move(problem));
    return problems;
}

void Take_In_Frame(std::span<uint8_t> text, std::string_view peer_address,
                   const Intake_Settings& settings, AES_Contexts& ciphers, Intake_Store& store,
                   int64_t now_utc, Intake_Result& result) {
    result = Intake_Result{};
    Event_Record& record = result.Record;
    char extended_data[DC9_Extended_Data_Size] = {};
    int32_t sequence = 0;
    // Kept from frame to frame on each thread: its events are set by the decoder up to its
    // Count, and zeroing all of them for every frame would cost more than most frames' decoding.
    thread_local SIA_Events sia;
    sia.Count = 0; // the decoder is not given it while "SIA-DCS" frames are refused
    // The global key unless the frame's account has its own; the answer uses the same key.
    DC9_Key key{settings.AES_Mode, settings.Key};
    DC9_Clock clock{now_utc, std::nullopt};
    DC9_Data_Span data;
    DC9_Header_Sent header_sent;
    DC9_Frame_Form form;
    const DC9_Answer decoded =
        Decode_DC9_Frame(text, record, extended_data, sequence, key, settings.Keys, ciphers, clock,
                         settings.Refuse_SIA != 0 ? nullptr : &sia, &data, &header_sent, &form);
    result.Sequence = sequence;
    if (decoded == Answer_None) {
        result.Countdown_Ticks = Short_Connection_Ticks;
        return;
    }
    if (peer_address.size() < sizeof record.IP_Address)
        Copy_Address(record.IP_Address, peer_address);
    const DC9_Answer answer = Choose_DC9_Answer(decoded, settings.Time_Synch, key.AES_Mode);
    // Built from the decoded record: whether "ACK" carries the time depends on the panel's
    // timestamp, which completing the record replaces.
    result.Answer_Length = Build_DC9_Response(answer, record, sequence, key.Cipher, now_utc,
                                              result.Answer_Text, header_sent);
    // Answered the way the panel wrote its frame.
    if (result.Answer_Length > 0 && form != DC9_Frame_Form{})
        result.Answer_Length =
            Frame_DC9_Answer(result.Answer_Text, result.Answer_Length - 10, form);
    result.Countdown_Ticks = Connection_Ticks_After(answer, settings.Conn_Timeout);
    result.Answer = answer;
    if (decoded == Answer_NAK) {
        result.Outside_Time_Window = true;
        if (clock.Frame_UTC) result.Frame_Time_Offset = *clock.Frame_UTC - now_utc;
    }
    if (answer != Answer_ACK && answer != Answer_Star_ACK) {
        result.Outcome = Intake_Outcome::Refused;
        return;
    }
    // A link test only keeps its object alive: one stored twice does no harm.
    if (store.Repeats != nullptr && !Is_Link_Test_Event(record)) {
        const uint64_t repeat_key = store.Repeats->Key_Of(
            record, sequence, answer, text.subspan(data.Begin, data.End - data.Begin));
        result.Repeat_Key = repeat_key;
        if (const std::optional<int64_t> first = store.Repeats->Stored_At(repeat_key, now_utc)) {
            result.Outcome = Intake_Outcome::Repeated;
            result.Repeat_Age = now_utc - *first;
            result.Repeat_Awaits_Flush = store.Repeats->Awaits_First_Answer(repeat_key);
            return;
        }
    }

    const bool has_quality = Complete_Record(record, extended_data, now_utc);
    // One record, or one per SIA event.
    const size_t count = sia.Count == 0 ? 1 : sia.Count;
    result.Event_Count = uint32_t(count);
    if (!Ring_Has_Room(store.Ring, uint32_t(count), settings.Keep_Unreported)) {
        // Not stored, so not acknowledged: the panel sends the frame again later.
        Unanswered(result, Intake_Outcome::Ring_Full);
        return;
    }
    std::array<uint32_t, SIA_Max_Events>& slots = result.Slots;
    Event_Record event = record;
    for (size_t k = 0; k < count; ++k) {
        if (sia.Count != 0) Put_SIA_Event(event, sia.Event[k]);
        // The room was checked: only this thread appends.
        slots[k] = Append_Event(store.Ring, store.Guard, event, settings.Keep_Unreported).value();
    }
    // An event is flushed before its answer leaves, a link test is not (see Through).
    const Through through = Is_Link_Test_Event(record) ? Through::Mapping : Through::System_Call;
    // The records first: a frame whose records cannot be written leaves its object alone.
    for (size_t k = 0; k < count; ++k) {
        const File_Error written = Write_Through(
            store.Ring_File, store.Ring_Path, sizeof(Event_Ring), [&](Data_File& file) {
                return Store_Event(store.Ring, store.Guard, slots[k], file, through);
            });
        if (written.Failed()) {
            Give_Back_Frame(store, result, written);
            return;
        }
    }
    {
        // From the look-up to the save: a delete on the window thread moves records.
        const std::lock_guard lock(store.Store_Mutex);
        const Object_Slot object =
            store.Objects_Index != nullptr
                ? store.Objects_Index->Find(store.Objects, record.Account_Number,
                                            record.Time_Received)
                : Find_Object(store.Objects, record.Account_Number, record.Time_Received);
        // An object file that cannot be written keeps the change in memory only.
        Write_Through(store.Object_File, store.Object_Path, sizeof(Object_Table),
                      [&](Data_File& file) {
                          return Touch_Object(store.Objects, object.Index, object.Is_New, event,
                                              has_quality, file);
                      });
        if (store.Objects_Index != nullptr)
            store.Objects_Index->Took(store.Objects, object, record.Account_Number);
    }
    // A copy of the frame later in the same pass (a panel that sent it again while this one
    // waited for its answer) is a repeat from now on: stored twice, it would be reported twice.
    if (result.Repeat_Key) store.Repeats->Hold(*result.Repeat_Key, record.Time_Received);
    result.Outcome = Intake_Outcome::Stored;
}
