#pragma once
// The receiver port's read handler, past the socket: the raw bytes to the data log, the frame
// decoded and stored, the answer chosen, and the log lines of intake. Window thread only.
#include <cstdint>
#include <span>
#include <string>

#include "receiver/core/frame_intake.h"
#include "store/core/data_file.h"

class Event_Intake {
  public:
    // Takes in one read. The result (the answer to send, the connection's countdown ticks)
    // stays valid until the next read.
    Intake_Result& ServerSocket_DC9ClientRead(std::span<uint8_t> bytes, const std::string& address,
                                              int32_t port);
    // After the answer has gone out: tells the object list about a stored event.
    void Answered(const Intake_Result& result);

  private:
    Intake_Result result_;
    // The ring and object files, kept open between frames.
    Data_File ring_file_;
    Data_File object_file_;
    // The ring refuses events: logged once when it starts and once when it ends.
    bool ring_full_ = false;
};
