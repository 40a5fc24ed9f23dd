#include "receiver/panel_read_handler.h"

#include <QTime>
#include <ctime>
#include <utility>

#include "app/core/receiver_state.h"
#include "app/log_line.h"
#include "app/main_window.h"
#include "platform/os_error.h"
#include "store/core/key_table.h"

namespace {

// from: who sent the bytes, when the line is to say so.
void Copy_To_Data_Log(std::span<const uint8_t> bytes, const QString& from = {}) {
    if (!Data_Log_Window_Is_Shown()) return;
    const QTime now = QTime::currentTime();
    // An empty line first: one text with a leading line break, which an empty memo keeps too.
    Data_Log_Line_From_Worker(
        QStringLiteral("\n") +
        QString::asprintf("%02u:%02u:%02u:%u", now.hour(), now.minute(), now.second(), now.msec()) +
        QStringLiteral("  ") + from +
        QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

// Why an encrypted frame got "NAK": the operator sees a panel whose clock is off, or a frame
// that may have been recorded and sent again.
void Time_Window_To_Data_Log(const Intake_Result& result, const std::string& address) {
    if (!Data_Log_Window_Is_Shown()) return;
    QString why = QStringLiteral("no timestamp");
    if (result.Frame_Time_Offset) {
        const int64_t offset = *result.Frame_Time_Offset;
        why = QStringLiteral("its time is %1 s %2 the receiver's clock")
                  .arg(offset < 0 ? -offset : offset)
                  .arg(offset < 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"));
    }
    Data_Log_Line_From_Worker(QStringLiteral("Encrypted frame from IP: ") +
                              QString::fromStdString(address) + QStringLiteral(" not taken: ") +
                              why + QStringLiteral("; answered NAK with the receiver's time."));
}

// A panel that missed its answer sent the frame again: the operator sees it was not lost, and
// why no second event appears.
void Repeat_To_Data_Log(const Intake_Result& result, const std::string& address) {
    if (!Data_Log_Window_Is_Shown()) return;
    Data_Log_Line_From_Worker(
        QStringLiteral("Frame from IP: ") + QString::fromStdString(address) +
        QStringLiteral(" is a repeat of sequence %1 stored %2 s ago: answered %3 again, not stored.")
            .arg(result.Sequence, 4, 10, QLatin1Char('0'))
            .arg(result.Repeat_Age)
            .arg(result.Answer == Answer_Star_ACK ? QStringLiteral("*ACK") : QStringLiteral("ACK")));
}

// A frame the ring file did not take: its panel sends it again, or turns to its backup receiver.
QString Store_Error_Text(const std::string& ring_path, const File_Error& error) {
    const char* step = error.Step == File_Step::Open    ? "open "
                       : error.Step == File_Step::Flush ? "flush "
                                                        : "write to ";
    return QStringLiteral("The event store cannot ") + QLatin1String(step) +
           QString::fromStdString(ring_path) + QStringLiteral(": ") +
           QString::fromStdString(platform::Os_Error_Text(error.Error)) +
           QStringLiteral(". Panels are not acknowledged.");
}

} // namespace

void Event_Intake::Received(std::span<const uint8_t> bytes) {
    Copy_To_Data_Log(bytes);
}

void Event_Intake::Received_Datagram(std::span<const uint8_t> bytes, const std::string& address,
                                     int32_t port) {
    if (!Data_Log_Window_Is_Shown()) return;
    Copy_To_Data_Log(bytes, QStringLiteral("UDP from IP: ") + QString::fromStdString(address) +
                                QStringLiteral(", port: ") + QString::number(port) +
                                QStringLiteral("  "));
}

Intake_Result& Event_Intake::Take_In(std::span<uint8_t> frame, const std::string& address) {
    if (!published_) {
        published_ = state_.Published.Current();
        // With no automation output configured, nothing waits for a report: the ring is the
        // history, its oldest event giving way to the newest.
        output_configured_ = published_->Mon_Port_Open == 1 || published_->Mon_Port_Open == 2;
        keys_ = state_.Keys->Snapshot();
        ciphers_.Follow(published_->DC9_AES_Mode, published_->DC9_Encoding_Key, keys_);
    }
    const Intake_Settings settings{published_->DC9_AES_Mode,
                                   published_->DC9_Encoding_Key,
                                   published_->Time_Synch,
                                   published_->DC9_Conn_Timeout,
                                   output_configured_,
                                   published_->DC9_Refuse_SIA,
                                   keys_->Size() != 0 ? keys_.get() : nullptr};
    Intake_Store store = Store();
    {
        const std::lock_guard whole_frame(state_.Intake_Mutex);
        Take_In_Frame(frame, address, settings, ciphers_, store, std::time(nullptr), result_);
    }

    switch (result_.Outcome) {
    case Intake_Outcome::Unrecognised: // reported once per burst by Unrecognised
        break;
    case Intake_Outcome::Ring_Full:
        refused_since_tick_ = true;
        last_event_taken_ = false;
        if (!ring_full_) {
            Log_Line(QStringLiteral("The event store is full of events not yet reported: "
                                    "frames are not acknowledged until it has room."),
                     Log_Colour::Red);
            ring_full_ = true;
            Show_Store_Panel();
        }
        break;
    case Intake_Outcome::Stored:
        last_event_taken_ = true;
        break;
    case Intake_Outcome::Not_Stored:
        Store_Failed(result_.Store_Error);
        break;
    case Intake_Outcome::Refused:
        if (result_.Outside_Time_Window) Time_Window_To_Data_Log(result_, address);
        break;
    case Intake_Outcome::Repeated:
        Repeat_To_Data_Log(result_, address);
        break;
    }
    return result_;
}

void Event_Intake::Tick(int64_t now_ms) {
    unrecognised_.Log_Count_Due(now_ms);
    if (ring_full_ && last_event_taken_ && !refused_since_tick_) {
        Log_Line(QStringLiteral("The event store takes events again."));
        ring_full_ = false;
        Show_Store_Panel();
    }
    refused_since_tick_ = false;
}

Intake_Store Event_Intake::Store() {
    return {*state_.Ring,       {state_.Ring_Mutex, state_.Ring_Changes},
            *state_.Objects,    state_.Ring_Path,
            state_.Object_Path, state_.Store_Mutex,
            ring_file_,         object_file_,
            &repeats_,          &objects_index_};
}

File_Error Event_Intake::Flush_Ring() {
    Intake_Store store = Store();
    return ::Flush_Ring(store);
}

void Event_Intake::Not_Flushed(Intake_Result& result, const File_Error& error) {
    Intake_Store store = Store();
    {
        const std::lock_guard whole_frame(state_.Intake_Mutex);
        Give_Back_Frame(store, result, error);
    }
    Store_Failed(error);
}

void Event_Intake::Store_Failed(const File_Error& error) {
    if (!store_faults_.Failed(error)) return;
    Log_Line(Store_Error_Text(state_.Ring_Path, error), Log_Colour::Red);
    Show_Store_Panel();
}

// While the ring file cannot be written or the ring refuses events, the main window says so at
// a glance; the failing writes first, since they hold back every panel.
void Event_Intake::Show_Store_Panel() {
    const QString text =
        store_faults_.Failing()
            ? QString::fromUtf8(Store_Cannot_Write_Text)
            : ring_full_ ? QStringLiteral("Event store full: panels are not acknowledged.")
                         : QString();
    Post_To_Window_Thread([text] {
        if (Main_Form != nullptr) Main_Form->Set_Status_Panel(2, text);
    });
}

void Event_Intake::Answered(const Intake_Result& result) {
    if (result.Outcome != Intake_Outcome::Stored) return;
    Remember_Stored(repeats_, result);
    if (store_faults_.Wrote()) {
        Log_Line(QStringLiteral("The event store writes again: panels are acknowledged."));
        Show_Store_Panel();
    }
    objects_changed_ = true;
    if (Gives_Dispatcher_Work(result, output_configured_)) dispatcher_work_ = true;
}

void Event_Intake::Pass_Done() {
    published_.reset();
    keys_.reset();
    if (std::exchange(objects_changed_, false)) state_.Object_Change_Event.Set();
    // The events' lines can leave now, not at the dispatcher's next pass.
    if (std::exchange(dispatcher_work_, false)) state_.Dispatch_Wake.Set();
}

void Event_Intake::Unrecognised(const std::string& address, int32_t port, int64_t now_ms) {
    unrecognised_.Occurred(now_ms, [&] {
        return QStringLiteral("Unrecognised data received from IP: ") +
               QString::fromStdString(address) + QStringLiteral(", port: ") + QString::number(port);
    });
}
