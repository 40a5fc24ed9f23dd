/*
 * Keys each frame with a secret-seeded hash and keeps it in a set-associative table: the key's
 * remainder modulo Repeat_Table_Sets picks a set of Repeat_Table_Ways entries, searched one by
 * one. Put reuses the key's own entry, else an unused one, else the one stored earliest. Hold
 * marks an entry unanswered until Remember rewrites it or Forget empties it. Stored_At also
 * requires the stored time to lie inside the window.
 */
#include "receiver/core/repeat_table.h"

#include <algorithm>
#include <random>

#include "receiver/core/keyed_hash.h"

namespace {

// All N bytes of the field, zero padding included, so each field adds a fixed length to the hash.
template <size_t N>
std::span<const uint8_t> Bytes_Of(const char (&field)[N]) {
    return {reinterpret_cast<const uint8_t*>(field), N};
}

// A stored time after now (clock set back) is outside: stored 1000 gives a window that includes
// now 1599 but not now 1600.
bool In_Window(int64_t stored, int64_t now) {
    return now >= stored && now - stored < Repeat_Window_Seconds;
}

} // namespace

Repeat_Table::Repeat_Table(const std::array<uint64_t, 2>& secret)
    : secret_(secret), entries_(Repeat_Table_Entries) {}

uint64_t Repeat_Table::Key_Of(const Event_Record& record, int32_t sequence, DC9_Answer answer,
                              std::span<const uint8_t> data) const {
    Keyed_Hash hash(secret_);
    // The fields are fixed-size and zero-padded, so one cannot run into the next.
    hash.Add(Bytes_Of(record.Account_Number));
    hash.Add(Bytes_Of(record.Receiver_Number));
    hash.Add(Bytes_Of(record.Line_Number));
    // The sequence number goes in lowest byte first, then the answer as one byte, so the key does
    // not depend on the host's byte order.
    const uint8_t numbers[5] = {uint8_t(sequence), uint8_t(sequence >> 8), uint8_t(sequence >> 16),
                                uint8_t(sequence >> 24), uint8_t(answer)};
    hash.Add(numbers);
    hash.Add(data);
    return hash.Finish();
}

// Key 8195 gives 8195 % 4096 = 3, so its set is entries 12 to 15.
std::span<const Repeat_Table::Entry, Repeat_Table_Ways> Repeat_Table::Set_Of(uint64_t key) const {
    return std::span<const Entry, Repeat_Table_Ways>(
        entries_.data() + (key % Repeat_Table_Sets) * Repeat_Table_Ways, Repeat_Table_Ways);
}

const Repeat_Table::Entry* Repeat_Table::Find(uint64_t key) const {
    for (const Entry& entry : Set_Of(key))
        if (entry.Used && entry.Key == key) return &entry;
    return nullptr;
}

std::optional<int64_t> Repeat_Table::Stored_At(uint64_t key, int64_t now) const {
    const Entry* entry = Find(key);
    if (entry != nullptr && In_Window(entry->Stored, now)) return entry->Stored;
    return std::nullopt;
}

bool Repeat_Table::Awaits_First_Answer(uint64_t key) const {
    const Entry* entry = Find(key);
    return entry != nullptr && entry->Unanswered;
}

void Repeat_Table::Remember(uint64_t key, int64_t now) {
    Put(key, now, false);
}

void Repeat_Table::Hold(uint64_t key, int64_t now) {
    Put(key, now, true);
}

void Repeat_Table::Forget(uint64_t key) {
    // Find yields a const pointer, so its index is taken to reset the entry through the vector.
    if (const Entry* entry = Find(key)) entries_[size_t(entry - entries_.data())] = Entry{};
}

void Repeat_Table::Put(uint64_t key, int64_t now, bool unanswered) {
    const std::span<const Entry, Repeat_Table_Ways> set = Set_Of(key);
    // The same frame again (stored anew after its window, or answered after it was held), else
    // a free way, else the oldest.
    const Entry* way = Find(key);
    if (way == nullptr)
        way = &*std::min_element(set.begin(), set.end(), [](const Entry& a, const Entry& b) {
            // Puts unused entries before used ones and used ones by stored time, so min_element
            // gives the first unused way, else the earliest stored.
            return !a.Used ? b.Used : b.Used && a.Stored < b.Stored;
        });
    entries_[size_t(way - entries_.data())] = Entry{key, now, true, unanswered};
}

std::array<uint64_t, 2> Random_Repeat_Secret() {
    std::random_device source;
    std::array<uint64_t, 2> secret{};
    for (uint64_t& word : secret)
        word = (uint64_t(source()) << 32) | source();
    return secret;
}
