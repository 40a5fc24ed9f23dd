#pragma once
// The event frames stored lately, so that a panel that missed its answer and sends the same
// frame again (same account, receiver, line, sequence number and data) is answered as before
// without the frame being stored or forwarded a second time. Only for Repeat_Window_Seconds
// after the first: sequence numbers wrap, and a later frame with the same number is a new one.
//
// A frame is known by a 64-bit hash keyed with a secret chosen at start-up: a sender who does
// not know the secret cannot make its frame pass for another panel's repeat and so have a new
// alarm dropped. The table has a fixed size (Repeat_Table_Entries) and no allocation per frame:
// a sender that floods it only pushes out older frames, whose repeats are then stored again.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "receiver/core/dc09_answer.h"
#include "records/event_record.h"

inline constexpr int64_t Repeat_Window_Seconds = 600;
inline constexpr size_t Repeat_Table_Ways = 4; // entries per set, the oldest giving way
inline constexpr size_t Repeat_Table_Sets = 4096;
inline constexpr size_t Repeat_Table_Entries = Repeat_Table_Ways * Repeat_Table_Sets;

class Repeat_Table {
  public:
    explicit Repeat_Table(const std::array<uint64_t, 2>& secret);

    // The key of an accepted frame: its header's account, receiver and line (as decoded into
    // record), its sequence number, its answer ("ACK" or "*ACK") and its data.
    uint64_t Key_Of(const Event_Record& record, int32_t sequence, DC9_Answer answer,
                    std::span<const uint8_t> data) const;

    // When the frame with this key was stored, if that was less than Repeat_Window_Seconds
    // before now (seconds). A clock set back makes no repeats: a frame stored twice is
    // better than one lost.
    std::optional<int64_t> Stored_At(uint64_t key, int64_t now) const;

    // The frame was stored at now and answered: its repeats within the window are not stored
    // again.
    void Remember(uint64_t key, int64_t now);

    // The frame was stored at now and its answer waits for the flush of the ring file: a repeat
    // that comes meanwhile (a copy read in the same pass) is not stored again either, but is
    // answered only once that flush has succeeded (see Awaits_First_Answer). Remember follows
    // once it is answered, Forget when the flush fails.
    void Hold(uint64_t key, int64_t now);
    bool Awaits_First_Answer(uint64_t key) const;

    // The frame held was given back (its flush failed): its next repeat is stored.
    void Forget(uint64_t key);

  private:
    struct Entry {
        uint64_t Key = 0;
        int64_t Stored = 0;
        bool Used = false;
        bool Unanswered = false; // held, not yet answered
    };
    std::span<const Entry, Repeat_Table_Ways> Set_Of(uint64_t key) const;
    const Entry* Find(uint64_t key) const;
    void Put(uint64_t key, int64_t now, bool unanswered);

    std::array<uint64_t, 2> secret_;
    std::vector<Entry> entries_; // Repeat_Table_Entries, allocated once
};

// A secret from the system's random source, for the table of a running receiver.
std::array<uint64_t, 2> Random_Repeat_Secret();
