#include "store/core/event_ring.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <span>
#include <thread>

namespace {

constexpr uint32_t Slot_Mask = Ring_Slots - 1;
static_assert((Ring_Slots & Slot_Mask) == 0, "slot numbers wrap by masking");

constexpr size_t Qualifier_Offset = offsetof(Event_Record, Qualifier_Event);
constexpr size_t Qualifier_Size = sizeof(Event_Record::Qualifier_Event);

std::atomic_ref<uint8_t> Status_Of(const Event_Record& record) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(record.Status));
}

std::atomic_ref<uint32_t> Head_Of(const Event_Ring& ring) {
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(ring.Head));
}

uint64_t Slot_Offset(uint32_t slot) {
    return offsetof(Event_Ring, Slot) + uint64_t{sizeof(Event_Record)} * slot;
}

bool Is_Link_Test(const char* qualifier) {
    return std::strncmp(qualifier, "NULL", Qualifier_Size) == 0;
}

// An event that is not yet in the file, or an alarm nobody has seen, must not be overwritten.
// Overwriting a record not yet stored would also race with the dispatcher writing it out.
bool May_Overwrite(const Event_Record& record, uint8_t status) {
    if (status == 0 || (status & Status_Reported) != 0) return true;
    return (status & Status_Stored) != 0 && Is_Link_Test(record.Qualifier_Event);
}

// The dispatcher reads Qualifier_Event of a stored link test while the window thread may
// overwrite that slot, so those bytes are moved one atomic byte at a time. Release and acquire
// make a reader that sees any new byte also see the status change made before it.
void Copy_Qualifier(char* target, const char* source) {
    for (size_t i = 0; i < Qualifier_Size; ++i)
        std::atomic_ref<char>(target[i]).store(source[i], std::memory_order_release);
}

std::array<char, Qualifier_Size> Load_Qualifier(const Event_Record& record) {
    std::array<char, Qualifier_Size> qualifier{};
    for (size_t i = 0; i < Qualifier_Size; ++i)
        qualifier[i] = std::atomic_ref<char>(const_cast<char&>(record.Qualifier_Event[i]))
                           .load(std::memory_order_acquire);
    return qualifier;
}

// The slot as it goes to the file: its bytes with Status 1 (written, not yet reported). The
// status is not copied from memory, where the other thread may be changing it.
File_Error Write_Slot(Data_File& file, const Event_Ring& ring, uint32_t slot) {
    std::array<std::byte, sizeof(Event_Record)> bytes;
    bytes[0] = std::byte{Status_New};
    std::memcpy(bytes.data() + 1, reinterpret_cast<const std::byte*>(&ring.Slot[slot]) + 1,
                bytes.size() - 1);
    return file.Write_At(Slot_Offset(slot), bytes);
}

File_Error Write_Status(Data_File& file, uint32_t slot, uint8_t status) {
    const std::byte byte{status};
    return file.Write_At(Slot_Offset(slot), std::span(&byte, 1));
}

File_Error Write_Head(Data_File& file, const Event_Ring& ring) {
    const uint32_t head = Head_Of(ring).load(std::memory_order_relaxed) & Slot_Mask;
    return file.Write_At(0, std::as_bytes(std::span(&head, 1)));
}

File_Error Slot_Out_Of_Range() {
    return {File_Step::Seek, EINVAL};
}

} // namespace

std::string Load_Event_Ring(const std::string& path, Event_Ring& ring) {
    return Load_Data_File(path, std::as_writable_bytes(std::span(&ring, 1)));
}

uint8_t Event_Status(const Event_Record& record) {
    return Status_Of(record).load(std::memory_order_acquire);
}

std::optional<uint32_t> Append_Event(Event_Ring& ring, const Event_Record& record) {
    const uint32_t slot = Head_Of(ring).load(std::memory_order_relaxed) & Slot_Mask;
    Event_Record& target = ring.Slot[slot];
    if (!May_Overwrite(target, Event_Status(target))) return std::nullopt;

    // Status 0 first, so that a reader who sees any new qualifier byte also sees the slot change.
    Status_Of(target).store(0, std::memory_order_relaxed);
    auto* to = reinterpret_cast<std::byte*>(&target);
    const auto* from = reinterpret_cast<const std::byte*>(&record);
    std::memcpy(to + 1, from + 1, Qualifier_Offset - 1);
    Copy_Qualifier(target.Qualifier_Event, record.Qualifier_Event);
    const size_t rest = Qualifier_Offset + Qualifier_Size;
    std::memcpy(to + rest, from + rest, sizeof(Event_Record) - rest);
    Status_Of(target).store(Status_New, std::memory_order_release);

    Head_Of(ring).store((slot + 1) & Slot_Mask, std::memory_order_relaxed);
    return slot;
}

bool Ring_Has_Room(const Event_Ring& ring, uint32_t count) {
    const uint32_t head = Head_Of(ring).load(std::memory_order_relaxed);
    for (uint32_t k = 0; k < count && k < Ring_Slots; ++k) {
        const Event_Record& record = ring.Slot[(head + k) & Slot_Mask];
        if (!May_Overwrite(record, Event_Status(record))) return false;
    }
    return true;
}

Store_Result Store_New_Events(Event_Ring& ring, const std::string& path,
                              platform::Event& Dispatch_Gate) {
    Store_Result result;
    Data_File file;
    for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
        if (!Dispatch_Gate.Is_Set()) break;
        if ((Event_Status(ring.Slot[slot]) & (Status_New | Status_Stored)) != Status_New) continue;
        if (!file.Is_Open()) {
            result.Error = file.Open_Write(path);
            if (result.Error.Failed()) return result;
            result.File_Opened = true;
        }
        result.Error = Write_Slot(file, ring, slot);
        if (result.Error.Failed()) return result;
        Status_Of(ring.Slot[slot]).fetch_or(Status_Stored, std::memory_order_acq_rel);
    }
    if (file.Is_Open()) Write_Head(file, ring);
    return result;
}

File_Error Store_Event(Event_Ring& ring, uint32_t slot, const std::string& path) {
    if (slot >= Ring_Slots) return Slot_Out_Of_Range();
    Data_File file;
    if (const File_Error error = file.Open_Write(path); error.Failed()) return error;
    return Store_Event(ring, slot, file);
}

File_Error Store_Event(Event_Ring& ring, uint32_t slot, Data_File& file) {
    if (slot >= Ring_Slots) return Slot_Out_Of_Range();
    File_Error error = Write_Slot(file, ring, slot);
    if (!error.Failed()) error = Write_Head(file, ring);
    if (error.Failed()) return error;
    const uint8_t before =
        Status_Of(ring.Slot[slot]).fetch_or(Status_Stored, std::memory_order_acq_rel);
    // The dispatcher may have stored, reported and marked the record in the meantime; its
    // status byte in the file must not stay at the 1 written above.
    if ((before & Status_Reported) != 0)
        return Write_Status(file, slot, static_cast<uint8_t>(before | Status_Stored));
    return {};
}

bool Is_Reportable(const Event_Record& record) {
    const uint8_t status = Event_Status(record);
    if ((status & (Status_Stored | Status_Reported)) != Status_Stored) return false;
    const auto qualifier = Load_Qualifier(record);
    // A link test overwritten meanwhile changes the status first: only an unchanged status
    // vouches for the qualifier just read.
    if (Status_Of(record).load(std::memory_order_acquire) != status) return false;
    return !Is_Link_Test(qualifier.data());
}

File_Error Mark_Reported(Event_Ring& ring, uint32_t slot, Data_File& file) {
    if (slot >= Ring_Slots) return Slot_Out_Of_Range();
    if (!file.Is_Open()) return {File_Step::Open, EBADF};
    const uint8_t status =
        Status_Of(ring.Slot[slot]).fetch_or(Status_Reported, std::memory_order_acq_rel) |
        Status_Reported;
    return Write_Status(file, slot, status);
}

File_Error Clear_Events(Event_Ring& ring, const std::string& path, platform::Event& Dispatch_Gate,
                        const std::function<void()>& refresh_list) {
    Dispatch_Gate.Reset_Event();
    // The dispatcher tests the gate before every slot; this lets it leave the ring.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::memset(static_cast<void*>(&ring), 0, sizeof ring);
    Data_File file;
    File_Error error = file.Open_Write(path);
    if (!error.Failed()) error = file.Write_At(0, std::as_bytes(std::span(&ring, 1)));
    file.Close();
    refresh_list();
    Dispatch_Gate.Set();
    return error;
}
