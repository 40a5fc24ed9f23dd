#include "store/core/object_table.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr size_t Ping_State_Offset = offsetof(Object_Record, Ping_State);

std::atomic_ref<uint8_t> Ping_Of(const Object_Record& record) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(record.Ping_State));
}

// Copies a record; Ping_State is moved atomically because the dispatcher may be clearing a bit
// of it at the same moment.
void Copy_Record(Object_Record& target, const Object_Record& source) {
    auto* to = reinterpret_cast<std::byte*>(&target);
    const auto* from = reinterpret_cast<const std::byte*>(&source);
    std::memcpy(to, from, Ping_State_Offset);
    const size_t rest = Ping_State_Offset + 1;
    std::memcpy(to + rest, from + rest, sizeof(Object_Record) - rest);
    Ping_Of(target).store(Ping_State_Of(source), std::memory_order_release);
}

template <size_t N> void Copy_Text(char (&target)[N], const char (&source)[N]) {
    std::memcpy(target, source, N);
}


// Rewrites the whole file from a copy of the table taken record by record.
void Save_Table(const Object_Table& table, const std::string& path) {
    std::vector<Object_Record> copy(Object_Capacity);
    for (uint32_t i = 0; i < Object_Capacity; ++i)
        Copy_Record(copy[i], table.Record[i]);
    Data_File file;
    if (file.Open_Write(path).Failed()) return;
    file.Write_At(0, std::as_bytes(std::span(copy)));
}

// Seconds from minutes in 32-bit arithmetic, as the file's fields are.
uint32_t Countdown_For(uint32_t minutes) {
    return minutes * 60u;
}

constexpr size_t Account_Size = sizeof(Object_Record::Account_Number);
static_assert(Account_Size == 17, "two words and a last byte");

// An account text as a pattern over the field: the bytes up to and including its NUL (all 17
// when it fills the field) must agree, which is the comparison of the NUL-terminated texts
// within the field's width, done as two masked word comparisons.
class Account_Key {
  public:
    explicit Account_Key(const char* account) {
        char padded[Account_Size] = {};
        const size_t length = strnlen(account, Account_Size);
        std::memcpy(padded, account, length);
        const size_t deciding = std::min(length + 1, Account_Size);
        std::memcpy(words_, padded, sizeof words_);
        for (size_t w = 0; w < 2; ++w) {
            const size_t bytes = std::clamp<size_t>(deciding, 8 * w, 8 * w + 8) - 8 * w;
            masks_[w] = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
        }
        last_ = padded[Account_Size - 1];
        last_decides_ = deciding == Account_Size;
    }

    bool Matches(const char* field) const {
        uint64_t words[2];
        std::memcpy(words, field, sizeof words);
        return ((words[0] ^ words_[0]) & masks_[0]) == 0 &&
               ((words[1] ^ words_[1]) & masks_[1]) == 0 &&
               (!last_decides_ || field[Account_Size - 1] == last_);
    }

  private:
    uint64_t words_[2];
    uint64_t masks_[2];
    char last_;
    bool last_decides_;
};

std::atomic<uint64_t> Layout_Changes{0};

void Count_Layout_Change() {
    Layout_Changes.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

uint64_t Object_Layout_Changes() {
    return Layout_Changes.load(std::memory_order_relaxed);
}

std::string Load_Object_Table(const std::string& path, Object_Table& table) {
    std::string message = Load_Data_File(path, std::as_writable_bytes(std::span(&table, 1)));
    Count_Layout_Change();
    for (Object_Record& record : table.Record)
        record.Ping_Countdown = Countdown_For(record.Ping_Timeout);
    return message;
}

uint8_t Ping_State_Of(const Object_Record& record) {
    return Ping_Of(record).load(std::memory_order_acquire);
}

Object_Record Copy_Object(const Object_Table& table, uint32_t index) {
    Object_Record copy;
    Copy_Record(copy, table.Record[index]);
    return copy;
}

Object_Counts Count_Objects(const Object_Table& table, std::mutex& Store_Mutex) {
    std::lock_guard lock(Store_Mutex);
    Object_Counts counts;
    for (const Object_Record& record : table.Record) {
        if (!Is_Object_In_Use(record)) continue;
        ++counts.Known;
        counts.Lost += (Ping_State_Of(record) & Ping_Lost) != 0;
    }
    return counts;
}

bool Clear_Ping_Report_Due(Object_Record& record, bool reported_lost) {
    uint8_t state = Ping_State_Of(record);
    // One test-and-clear: the receiver may change Ping_Lost between a look and a separate clear.
    while ((state & Ping_Report_Due) != 0 && ((state & Ping_Lost) != 0) == reported_lost)
        if (Ping_Of(record).compare_exchange_weak(
                state, static_cast<uint8_t>(state & ~Ping_Report_Due), std::memory_order_acq_rel))
            return true;
    return false;
}

Object_Slot Find_Object(const Object_Table& table, const char* account, int64_t now) {
    const Account_Key key(account);
    int64_t oldest = now;
    uint32_t candidate = 0;
    for (uint32_t i = 0; i < Object_Capacity; ++i) {
        const Object_Record& record = table.Record[i];
        if (!Is_Object_In_Use(record)) return {i, true};
        if (record.Last_Event_Time < oldest) {
            oldest = record.Last_Event_Time;
            candidate = i;
        }
        if (key.Matches(record.Account_Number)) return {i, false};
    }
    return {candidate, true};
}

namespace {

// Touch_Object's work, with Store_Mutex held; save writes the record and returns its result
// (a callable of its own type: the intake's, run for every frame, then needs no allocation).
template <typename Save>
File_Error Touch(Object_Table& table, uint32_t index, bool is_new, const Event_Record& event,
                 bool has_quality, const Save& save) {
    if (index >= Object_Capacity) return {File_Step::Seek, EINVAL};
    Object_Record& record = table.Record[index];
    record.Last_Event_Time = event.Time_Received;
    Copy_Text(record.Account_Number, event.Account_Number);
    Copy_Text(record.Receiver_Number, event.Receiver_Number);
    Copy_Text(record.Line_Number, event.Line_Number);
    Copy_Text(record.Qualifier_Event, event.Qualifier_Event);
    Copy_Text(record.Group_Partition, event.Group_Partition);
    Copy_Text(record.Zone_User, event.Zone_User);
    Copy_Text(record.IP_Address, event.IP_Address);
    record.Signal_Quality = static_cast<uint8_t>(event.Signal_Quality & 0xFF);

    if (is_new) {
        record.Ping_Timeout = has_quality ? 6 : 70;
        record.Ping_Countdown = Countdown_For(record.Ping_Timeout);
        Ping_Of(record).store(0, std::memory_order_release);
        return save();
    }
    if (record.Ping_Timeout != 0) record.Ping_Countdown = Countdown_For(record.Ping_Timeout);
    // A restore is flagged for its report in the same change that clears the loss, before the
    // save: the file never holds a restored object without its report, so a restart between
    // the save and the report still reports it.
    uint8_t state = Ping_State_Of(record);
    while ((state & Ping_Lost) != 0 &&
           !Ping_Of(record).compare_exchange_weak(
               state, static_cast<uint8_t>((state & ~Ping_Lost) | Ping_Report_Due),
               std::memory_order_acq_rel)) {
    }
    return save();
}

} // namespace

void Touch_Object(Object_Table& table, uint32_t index, bool is_new, const Event_Record& event,
                  bool has_quality, const std::string& path, std::mutex& Store_Mutex) {
    std::lock_guard lock(Store_Mutex);
    if (is_new) Count_Layout_Change();
    Touch(table, index, is_new, event, has_quality, [&] {
        Save_Object(table, index, path);
        return File_Error{};
    });
}

File_Error Touch_Object(Object_Table& table, uint32_t index, bool is_new, const Event_Record& event,
                        bool has_quality, Data_File& file) {
    return Touch(table, index, is_new, event, has_quality,
                 [&] { return Save_Object(table, index, file); });
}

File_Error Save_Object(const Object_Table& table, uint32_t index, const std::string& path) {
    if (index >= Object_Capacity) return {File_Step::Seek, EINVAL};
    Data_File file;
    if (File_Error error = file.Open_Write(path); error.Failed()) return error;
    return Save_Object(table, index, file);
}

File_Error Save_Object(const Object_Table& table, uint32_t index, Data_File& file) {
    if (index >= Object_Capacity) return {File_Step::Seek, EINVAL};
    Object_Record copy;
    Copy_Record(copy, table.Record[index]);
    return file.Write_At(uint64_t{sizeof(Object_Record)} * index,
                         std::as_bytes(std::span(&copy, 1)));
}

bool Ping_Tick(Object_Table& table, const std::string& path, std::mutex& Store_Mutex) {
    std::lock_guard lock(Store_Mutex);
    bool changed = false;
    for (uint32_t i = 0; i < Object_Capacity; ++i) {
        Object_Record& record = table.Record[i];
        if (record.Account_Number[0] != 0 && record.Ping_Countdown >= 2) {
            --record.Ping_Countdown;
        } else if (record.Ping_Countdown == 1) {
            // Countdown 1 expires without reaching 0 first: loss on the (T * 60)-th tick.
            record.Ping_Countdown = 0;
            // The loss and its report in one change, saved together (as a restore is).
            Ping_Of(record).fetch_or(Ping_Lost | Ping_Report_Due, std::memory_order_acq_rel);
            Save_Object(table, i, path);
            changed = true;
        }
    }
    return changed;
}

void Set_Ping_Timeout(Object_Table& table, uint32_t index, uint32_t minutes,
                      const std::string& path, std::mutex& Store_Mutex) {
    if (index >= Object_Capacity) return;
    std::lock_guard lock(Store_Mutex);
    Object_Record& record = table.Record[index];
    if (record.Ping_Timeout != minutes) {
        record.Ping_Timeout = minutes;
        record.Ping_Countdown = Countdown_For(minutes);
    }
    Save_Object(table, index, path);
}

void Delete_Object(Object_Table& table, uint32_t index, uint32_t row_count, const std::string& path,
                   std::mutex& Store_Mutex) {
    std::lock_guard lock(Store_Mutex);
    Count_Layout_Change();
    if (index < Object_Capacity && row_count >= index + 1) {
        for (uint32_t m = index + 1; m <= row_count; ++m) {
            if (m - 1 == Object_Capacity - 1) {
                Copy_Record(table.Record[m - 1], Object_Record{});
                break;
            }
            Copy_Record(table.Record[m - 1], table.Record[m]);
        }
    }
    Save_Table(table, path);
}

bool Delete_All_Objects(Object_Table& table, const std::string& path, std::mutex& Store_Mutex,
                        platform::Event& Dispatch_Gate, const std::function<void()>& refresh_list) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    Dispatch_Gate.Reset_Event();
    // The dispatcher tests the gate before every object; this lets it leave the table.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard lock(Store_Mutex);
        Count_Layout_Change();
        std::memset(static_cast<void*>(&table), 0, sizeof table);
        Save_Table(table, path);
    }
    refresh_list();
    Dispatch_Gate.Set();
    return true;
}
