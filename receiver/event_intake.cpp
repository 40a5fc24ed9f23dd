#include "receiver/event_intake.h"

#include <QTcpSocket>
#include <QTime>
#include <ctime>

#include "app/Log_test.h"
#include "app/log_line.h"
#include "app/shared_state.h"
#include "platform/os_error.h"
#include "receiver/intake.h"

namespace {

void Copy_To_Data_Log(const char* bytes, qsizetype n) {
    if (Form_Log_Test == nullptr || !Form_Log_Test->isVisible()) return;
    const QTime now = QTime::currentTime();
    // An empty line first: one text with a leading line break, which an empty memo keeps too.
    Data_Log_Line(QStringLiteral("\n") +
                  QString::asprintf("%02u:%02u:%02u:%u", now.hour(), now.minute(), now.second(),
                                    now.msec()) +
                  QStringLiteral("  ") + QString::fromLatin1(bytes, n));
}

// The event is acknowledged all the same: it is in memory, and the dispatcher's store step
// writes it to the file once the file can be written again.
QString Ring_Write_Error_Text(const File_Error& error) {
    return QStringLiteral("Event not written to ") + QString::fromStdString(Ring_Path) +
           QStringLiteral(": ") + QString::fromStdString(platform::Os_Error_Text(error.Error)) +
           QStringLiteral(". It is kept in memory and written later.");
}

} // namespace

int32_t Event_Intake::ServerSocket_DC9ClientRead(QTcpSocket& socket, const std::string& address,
                                                 int32_t port) {
    // One read is one decoding attempt; nothing is carried over to the next.
    const qint64 available = socket.bytesAvailable();
    buffer_.resize(available + 1);
    const qint64 n = std::max<qint64>(socket.read(buffer_.data(), available), 0);
    buffer_[n] = 0;
    Copy_To_Data_Log(buffer_.constData(), n);

    const Intake_Settings settings{Settings.DC9_AES_Mode, Settings.DC9_Encoding_Key,
                                   Settings.Time_Synch, Settings.DC9_Conn_Timeout};
    Intake_Store store{*Ring,        *Objects,    Ring_Path,   Object_Path,
                       Store_Mutex,  ring_file_,  object_file_};
    Intake_Result result;
    Take_In_Frame(std::span(reinterpret_cast<uint8_t*>(buffer_.data()), size_t(n)), address,
                  settings, store, std::time(nullptr), result);

    switch (result.Outcome) {
    case Intake_Outcome::Unrecognised:
        Log_Line(QStringLiteral("Unrecognised data received from IP: ") +
                 QString::fromStdString(address) + QStringLiteral(", port: ") +
                 QString::number(port));
        break;
    case Intake_Outcome::Ring_Full:
        if (!ring_full_)
            Log_Line(QStringLiteral("The event store is full of events not yet reported: "
                                    "frames are not acknowledged until it has room."),
                     Log_Colour::Red);
        ring_full_ = true;
        break;
    case Intake_Outcome::Stored:
        if (ring_full_) Log_Line(QStringLiteral("The event store takes events again."));
        ring_full_ = false;
        if (result.Ring_Write.Failed())
            Log_Line(Ring_Write_Error_Text(result.Ring_Write), Log_Colour::Red);
        break;
    case Intake_Outcome::Refused: break;
    }
    if (result.Answer_Length != 0) {
        socket.write(result.Answer_Text, qint64(result.Answer_Length));
        socket.flush();
    }
    if (result.Outcome == Intake_Outcome::Stored) Object_Change_Event.Set();
    return result.Countdown_Ticks;
}
