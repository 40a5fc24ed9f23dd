#include "receiver/core/frame_intake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "receiver/core/answer_batch.h"
#include "receiver/core/dc09_decoder.h"
#include "receiver/core/panel_stream.h"
#include "receiver/core/receiver_counters.h"
#include "store/core/event_ring.h"
#include "store/core/object_table.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"
#include "tools/common/dc09_answer_check.h"
#include "tools/common/dc09_frame.h"

namespace {

// The records are packed: their fields are compared by value (GoogleTest binds references).

// Past 2038: the stored time must keep all 64 bits.
constexpr int64_t Now = 4102444800; // 2100-01-01 00:00:00 UTC
const std::string Link_Test = "\nE25E0015\"NULL\"0001R1L1#1234[]\r";
const std::string Event_Frame = "\nE4FA0029\"ADM-CID\"0002R1L1#1234[#1234|1130 01 015]\r";

// A link test with another sequence number.
std::string Link_Test_Of(int sequence) {
    DC9_Frame_Fields fields;
    fields.Sequence = sequence;
    std::minstd_rand pad{1};
    return Build_DC9_Frame(fields, pad);
}

// Event_Frame with another sequence number: a new frame, not a repeat.
std::string Event_Frame_Of(int sequence) {
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Sequence = sequence;
    std::minstd_rand pad{1};
    return Build_DC9_Frame(fields, pad);
}

std::array<uint8_t, 32> Test_Key() {
    std::array<uint8_t, 32> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = uint8_t(0x40 + i * 3);
    return key;
}

class Intake : public testing::Test {
  protected:
    void SetUp() override {
        ring_path_ = folder_.File("tavrel.dat");
        object_path_ = folder_.File("latevn.dat");
        Load_Event_Ring(ring_path_, *ring_);
        Load_Object_Table(object_path_, *objects_);
    }

    Intake_Result Take(std::string bytes, const std::string& peer = "127.0.0.1",
                       int64_t now = Now) {
        const Intake_Settings settings{aes_mode_,          key_.data(), time_synch_,  conn_timeout_,
                                       output_configured_, refuse_sia_, account_keys_};
        Intake_Store store = Store();
        Intake_Result result;
        Take_In_Frame(std::span(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()), peer,
                      settings, ciphers_, store, now, result);
        return result;
    }

    Intake_Store Store() {
        return {*ring_,       {ring_mutex_, ring_changes_},
                *objects_,    ring_path_,
                object_path_, store_mutex_,
                ring_file_,   object_file_,
                &repeats_};
    }

    std::string Answer(const Intake_Result& result) {
        return std::string(result.Answer_Text, result.Answer_Length);
    }

    // A panel that encrypts stamps its frames with the time (here the receiver's clock).
    std::string Frame(DC9_Frame_Fields fields) {
        fields.Key = key_;
        return Stamped_Frame(fields);
    }
    std::string Stamped_Frame(DC9_Frame_Fields fields) {
        if (fields.Key_Bits != 0 && !fields.Timestamp) fields.Timestamp = Now;
        return Build_DC9_Frame(fields, pad_);
    }

    // The stored slot as the ring file holds it.
    Event_Record Record_In_File(uint32_t slot) {
        const auto file = Read_Bytes<std::byte>(ring_path_);
        Event_Record record;
        std::memcpy(&record, file.data() + 4 + 80 * slot, sizeof record);
        return record;
    }

    uint32_t Head_In_File() {
        const auto file = Read_Bytes<std::byte>(ring_path_);
        uint32_t head;
        std::memcpy(&head, file.data(), 4);
        return head;
    }

    Object_Record Object_In_File(uint32_t index) {
        const auto file = Read_Bytes<std::byte>(object_path_);
        Object_Record record;
        std::memcpy(&record, file.data() + 88 * index, sizeof record);
        return record;
    }

    Temp_Folder folder_;
    std::string ring_path_, object_path_;
    std::unique_ptr<Event_Ring> ring_ = std::make_unique<Event_Ring>();
    std::unique_ptr<Object_Table> objects_ = std::make_unique<Object_Table>();
    std::mutex store_mutex_;
    std::mutex ring_mutex_;
    std::atomic<uint64_t> ring_changes_{0};
    Data_File ring_file_, object_file_;
    uint8_t aes_mode_ = 0;
    uint8_t time_synch_ = 0;
    int32_t conn_timeout_ = 30;
    bool output_configured_ = false;
    uint8_t refuse_sia_ = 0;
    const Account_Keys* account_keys_ = nullptr;
    std::array<uint8_t, 32> key_ = Test_Key();
    AES_Contexts ciphers_; // kept from frame to frame, as the receiver keeps them
    std::minstd_rand pad_{7};
    Repeat_Table repeats_{{0x0123456789abcdef, 0xfedcba9876543210}};
};

TEST_F(Intake, LinkTestIsStoredThenAcknowledged) {
    const Intake_Result result = Take(Link_Test, "192.168.7.9");
    EXPECT_EQ(result.Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(Answer(result), "\nD2770014\"ACK\"0001R1L1#1234[]\r");
    EXPECT_EQ(result.Countdown_Ticks, 30);
    EXPECT_FALSE(result.Store_Error.Failed());
    EXPECT_FALSE(Awaits_Flush(result)) << "a link test is answered without a flush";

    const Event_Record& in_memory = ring_->Slot[0];
    EXPECT_EQ(Event_Status(in_memory), Status_New | Status_Stored)
        << "stored as the dispatcher would";
    EXPECT_STREQ(in_memory.Qualifier_Event, "NULL");
    EXPECT_STREQ(in_memory.IP_Address, "192.168.7.9");
    EXPECT_EQ(uint32_t{in_memory.Signal_Quality}, 255u);
    EXPECT_EQ(int64_t{in_memory.Time_Received}, Now) << "all 64 bits of the receiver's clock";
    EXPECT_EQ(ring_->Head, 1u);

    const Event_Record in_file = Record_In_File(0);
    EXPECT_EQ(in_file.Status, Status_New);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&in_file) + 1,
                          reinterpret_cast<const char*>(&in_memory) + 1, sizeof in_file - 1),
              0);
    EXPECT_EQ(Head_In_File(), 1u);

    const Object_Record object = Object_In_File(0);
    EXPECT_STREQ(object.Account_Number, "1234");
    EXPECT_EQ(int64_t{object.Last_Event_Time}, Now);
    EXPECT_EQ(uint32_t{object.Ping_Timeout}, 70u);
    EXPECT_EQ(uint32_t{object.Signal_Quality}, 255);
}

TEST_F(Intake, EventIsStoredWithItsContactIdFields) {
    const Intake_Result result = Take(Event_Frame);
    ASSERT_EQ(result.Outcome, Intake_Outcome::Stored);
    const DC9_Answer_Check check = Check_DC9_Answer(Answer(result), 0, nullptr);
    EXPECT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "ACK");
    EXPECT_EQ(check.Sequence, "0002");
    EXPECT_STREQ(ring_->Slot[0].Qualifier_Event, "1130");
    EXPECT_STREQ(ring_->Slot[0].Group_Partition, "01");
    EXPECT_STREQ(ring_->Slot[0].Zone_User, "015");
    EXPECT_STREQ(Record_In_File(0).Zone_User, "015");
}

// Frames as some panels send them: the answer echoes the frame's header, the records and the
// object are the header's account's.
struct Variant_Case {
    const char* Name;
    std::string Message;        // of the frame
    std::string Answer_Message; // of the answer
    std::string Account;        // of the records and the object
    std::vector<std::string> Qualifier_Events;
};

class Variant : public Intake, public testing::WithParamInterface<Variant_Case> {};

TEST_P(Variant, AcknowledgedAndStoredUnderTheHeadersAccount) {
    const Variant_Case& c = GetParam();
    const Intake_Result result = Take(Wrap_DC9_Message(c.Message));
    ASSERT_EQ(result.Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(Answer(result), Wrap_DC9_Message(c.Answer_Message));
    ASSERT_EQ(ring_->Head, c.Qualifier_Events.size());
    for (uint32_t slot = 0; slot < ring_->Head; ++slot) {
        EXPECT_STREQ(Record_In_File(slot).Account_Number, c.Account.c_str());
        EXPECT_STREQ(Record_In_File(slot).Qualifier_Event, c.Qualifier_Events[slot].c_str());
    }
    EXPECT_STREQ(Object_In_File(0).Account_Number, c.Account.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Variant,
    testing::Values(
        Variant_Case{"EmptyLineOneCharacterAccount", "\"ADM-CID\"0002R1L#7[#7|1130 01 015]",
                     "\"ACK\"0002R1L#7[]", "7", {"1130"}},
        Variant_Case{"NoReceiverField", "\"NULL\"0001L2#77[]", "\"ACK\"0001L2#77[]", "77",
                     {"NULL"}},
        Variant_Case{"DataBlockOfAnotherAccount", "\"ADM-CID\"0002R1L1#1234[#9999|1130 01 015]",
                     "\"ACK\"0002R1L1#1234[]", "1234", {"1130"}},
        Variant_Case{"CodeOutsideAnyTable", "\"ADM-CID\"0002R1L1#1234[#1234|1FFF 99 999]",
                     "\"ACK\"0002R1L1#1234[]", "1234", {"1FFF"}},
        Variant_Case{"SiaWithoutAccountTextAndPhotoLink",
                     "\"SIA-DCS\"0003R12L#4321[|Nri0/JC12^Door  1.2^/ZZ9][Vhttp://h/a_b.jpg]",
                     "\"ACK\"0003R12L#4321[]", "4321", {"NJC", "NZZ"}}),
    [](const auto& instance) { return std::string(instance.param.Name); });

// The dispatcher is woken for what it has to do: a line to send.
TEST_F(Intake, OnlyReportedEventsGiveTheDispatcherWork) {
    Intake_Result result = Take(Link_Test);
    ASSERT_EQ(result.Outcome, Intake_Outcome::Stored);
    EXPECT_FALSE(Gives_Dispatcher_Work(result, true)) << "a stored link test is never reported";
    EXPECT_FALSE(Gives_Dispatcher_Work(result, false));

    result = Take(Event_Frame);
    ASSERT_EQ(result.Outcome, Intake_Outcome::Stored);
    EXPECT_TRUE(Awaits_Flush(result));
    EXPECT_TRUE(Gives_Dispatcher_Work(result, true));
    EXPECT_FALSE(Gives_Dispatcher_Work(result, false)) << "no output: nobody reports it";
    result.Outcome = Intake_Outcome::Ring_Full;
    EXPECT_FALSE(Gives_Dispatcher_Work(result, true)) << "nothing was stored";
    EXPECT_FALSE(Awaits_Flush(result));
}

TEST_F(Intake, PanelTimestampBringsTheReceiverTimeIntoTheAnswer) {
    DC9_Frame_Fields fields;
    fields.Timestamp = 1704196800;
    const Intake_Result result = Take(Frame(fields));
    const DC9_Answer_Check check = Check_DC9_Answer(Answer(result), 0, nullptr);
    ASSERT_TRUE(check.Ok) << check.Problem;
    ASSERT_TRUE(check.Time.has_value());
    EXPECT_EQ(*check.Time, Now);
    EXPECT_EQ(int64_t{ring_->Slot[0].Time_Received}, Now) << "the panel's time is replaced";
}

struct Form_Intake_Case {
    const char* Name;
    std::string Frame;
    std::string Answer;
};

// A link test in each way of writing the CRC and length is stored and answered the same way.
const Form_Intake_Case Form_Intake_Cases[] = {
    {"BinaryCrc",
     "\n\xE2\x5E"
     "0015\"NULL\"0001R1L1#1234[]\r",
     "\n\xD2\x77"
     "0014\"ACK\"0001R1L1#1234[]\r"},
    {"CrcWithCr", "\n3DA20016\"NULL\"0001R1L1#1234[]\r", "\nE3530015\"ACK\"0001R1L1#1234[]\r"},
    {"BinaryCrcWithCr",
     "\n\x3D\xA2"
     "0016\"NULL\"0001R1L1#1234[]\r",
     "\n\xE3\x53"
     "0015\"ACK\"0001R1L1#1234[]\r"},
    {"HexCrc", "\nE25E0015\"NULL\"0001R1L1#1234[]\r", "\nD2770014\"ACK\"0001R1L1#1234[]\r"},
};

class Form_Intake : public Intake, public testing::WithParamInterface<Form_Intake_Case> {};

TEST_P(Form_Intake, StoredAndAnsweredInTheFramesForm) {
    const Form_Intake_Case& c = GetParam();
    const Intake_Result result = Take(c.Frame);
    EXPECT_EQ(result.Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(Answer(result), c.Answer);
    EXPECT_EQ(ring_->Head, 1u);
    EXPECT_STREQ(ring_->Slot[0].Qualifier_Event, "NULL");
}

INSTANTIATE_TEST_SUITE_P(Forms, Form_Intake, testing::ValuesIn(Form_Intake_Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

TEST_F(Intake, UnrecognisedDataIsNotAnswered) {
    const Intake_Result result = Take("hello");
    EXPECT_EQ(result.Outcome, Intake_Outcome::Unrecognised);
    EXPECT_EQ(result.Answer_Length, 0u);
    EXPECT_EQ(result.Countdown_Ticks, 5);
    EXPECT_EQ(ring_->Head, 0u);
}

struct Refusal_Case {
    const char* Name;
    uint8_t AES_Mode;
    uint8_t Time_Synch;
    int Frame_Key_Bits; // 0: clear frame
    const char* Token;
    const char* SIA = nullptr; // a "SIA-DCS" frame with this data, else "ADM-CID"
};

class Refusal : public Intake, public testing::WithParamInterface<Refusal_Case> {};

TEST_P(Refusal, AnsweredButNothingStored) {
    const Refusal_Case& c = GetParam();
    aes_mode_ = c.AES_Mode;
    time_synch_ = c.Time_Synch;
    DC9_Frame_Fields fields;
    fields.Event = true;
    if (c.SIA) fields.SIA = c.SIA;
    fields.Key_Bits = c.Frame_Key_Bits;
    const Intake_Result result = Take(Frame(fields));
    EXPECT_EQ(result.Outcome, Intake_Outcome::Refused);
    const DC9_Answer_Check check = Check_DC9_Answer(Answer(result), 0, nullptr);
    EXPECT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, c.Token);
    EXPECT_EQ(result.Countdown_Ticks, 5);
    EXPECT_EQ(ring_->Head, 0u);
    EXPECT_EQ(Event_Status(ring_->Slot[0]), 0);
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[0]));
    EXPECT_EQ(Head_In_File(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(Refusal_Case{"ClearWhileEncryptionIsOn", 1, 0, 0, "DUH"},
                    Refusal_Case{"EncryptedUnderTimeSynchronisation", 3, 1, 256, "NAK"},
                    Refusal_Case{"EncryptedWithTheWrongKeySize", 2, 0, 128, "DUH"},
                    Refusal_Case{"EncryptedWhileEncryptionIsOff", 0, 0, 128, "DUH"},
                    Refusal_Case{"SiaClearWhileEncryptionIsOn", 1, 0, 0, "DUH", "Nri1/BA15"},
                    Refusal_Case{"SiaEncryptedUnderTimeSynchronisation", 3, 1, 256, "NAK",
                                 "Nri1/BA15/BA16"},
                    Refusal_Case{"SiaEncryptedWithTheWrongKeySize", 2, 0, 128, "DUH", "NBA1"},
                    Refusal_Case{"SiaMalformed", 0, 0, 0, "DUH", "Nri1/BA15/BA12345"},
                    Refusal_Case{"SiaWithoutEvent", 0, 0, 0, "DUH", "Nri1"}),
    [](const testing::TestParamInfo<Refusal_Case>& instance) {
        return std::string(instance.param.Name);
    });

class Encrypted : public Intake, public testing::WithParamInterface<int> {
  protected:
    // Takes the frame encrypted with the parameter's key size, the receiver set to the same
    // size; it must be stored and answered with a "*ACK" that deciphers with the key.
    DC9_Answer_Check Take_Acknowledged(DC9_Frame_Fields fields) {
        const int bits = GetParam();
        aes_mode_ = uint8_t(bits == 128 ? 1 : bits == 192 ? 2 : 3);
        fields.Key_Bits = bits;
        const Intake_Result result = Take(Frame(fields));
        EXPECT_EQ(result.Outcome, Intake_Outcome::Stored);
        const DC9_Answer_Check check = Check_DC9_Answer(Answer(result), bits, key_.data());
        EXPECT_TRUE(check.Ok) << check.Problem;
        EXPECT_EQ(check.Token, "*ACK");
        return check;
    }
};

TEST_P(Encrypted, AcknowledgedWithStarAckThatDeciphers) {
    DC9_Frame_Fields fields;
    fields.Event = true;
    EXPECT_EQ(Take_Acknowledged(fields).Time, Now);
    EXPECT_STREQ(ring_->Slot[0].Qualifier_Event, "1130");
}

TEST_P(Encrypted, SiaAcknowledgedWithStarAckThatDeciphers) {
    DC9_Frame_Fields fields;
    fields.SIA = "Nri1/BA15/BA16";
    Take_Acknowledged(fields);
    EXPECT_EQ(ring_->Head, 2u);
    EXPECT_STREQ(ring_->Slot[1].Zone_User, "16");
}

INSTANTIATE_TEST_SUITE_P(KeySizes, Encrypted, testing::Values(128, 192, 256));

// Frames of a keyed account ("1234", its own key) and of an unkeyed one ("5678"), encrypted with
// the account's key, with the global key (key_) or sent in clear.
enum class Cipher : uint8_t { Clear, Own_Key, Global_Key };

struct Account_Key_Case {
    const char* Name;
    const char* Account;
    uint8_t Global_AES_Mode; // the DC-09 tab's encryption: 0 off
    int Own_Key_Bits;        // the size of 1234's own key
    Cipher Sent;
    int Frame_Key_Bits;        // of an encrypted frame
    const char* Token;         // the answer
    const char* SIA = nullptr; // a "SIA-DCS" frame with this data, else an "ADM-CID" event
    bool Link_Test = false;    // a "NULL" link test
    uint8_t Time_Synch = 0;
};

class Per_Account_Key : public Intake, public testing::WithParamInterface<Account_Key_Case> {
  protected:
    std::array<uint8_t, 32> own_key_ = [] {
        std::array<uint8_t, 32> key{};
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = uint8_t(0xA1 ^ (i * 11));
        return key;
    }();
};

TEST_P(Per_Account_Key, DecipheredAndAnsweredWithTheAccountsKey) {
    const Account_Key_Case& c = GetParam();
    Account_Keys keys;
    ASSERT_TRUE(keys.Set("1234", uint8_t(c.Own_Key_Bits / 64 - 1), own_key_.data()));
    account_keys_ = &keys;
    aes_mode_ = c.Global_AES_Mode;
    time_synch_ = c.Time_Synch;

    DC9_Frame_Fields fields;
    fields.Account = c.Account;
    fields.Event = !c.Link_Test;
    if (c.SIA) fields.SIA = c.SIA;
    fields.Key = c.Sent == Cipher::Own_Key ? own_key_ : key_;
    fields.Key_Bits = c.Sent == Cipher::Clear ? 0 : c.Frame_Key_Bits;
    const Intake_Result result = Take(Stamped_Frame(fields));

    // A "*ACK" must decipher with the key that deciphered the frame.
    const bool own = std::string_view(c.Account) == "1234";
    const DC9_Answer_Check check =
        Check_DC9_Answer(Answer(result), own ? c.Own_Key_Bits : c.Frame_Key_Bits,
                         own ? own_key_.data() : key_.data());
    EXPECT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, c.Token);
    if (check.Token != "NAK") {
        EXPECT_EQ(check.Account, c.Account);
    }
    const bool acknowledged = check.Token == "ACK" || check.Token == "*ACK";
    EXPECT_EQ(result.Outcome, acknowledged ? Intake_Outcome::Stored : Intake_Outcome::Refused);
    EXPECT_EQ(ring_->Head != 0, acknowledged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Per_Account_Key,
    testing::Values(
        Account_Key_Case{"KeyedWithItsKey128", "1234", 0, 128, Cipher::Own_Key, 128, "*ACK"},
        Account_Key_Case{"KeyedWithItsKey192", "1234", 0, 192, Cipher::Own_Key, 192, "*ACK"},
        Account_Key_Case{"KeyedWithItsKey256", "1234", 0, 256, Cipher::Own_Key, 256, "*ACK"},
        Account_Key_Case{"KeyedWithItsKeyBesidesAnotherGlobalSize", "1234", 3, 128, Cipher::Own_Key,
                         128, "*ACK"},
        Account_Key_Case{"KeyedLinkTestWithItsKey", "1234", 1, 256, Cipher::Own_Key, 256, "*ACK",
                         nullptr, true},
        Account_Key_Case{"KeyedSiaWithItsKey", "1234", 0, 192, Cipher::Own_Key, 192, "*ACK",
                         "Nri1/BA15"},
        Account_Key_Case{"KeyedWithItsKeyUnderTimeSynchronisation", "1234", 0, 128, Cipher::Own_Key,
                         128, "NAK", nullptr, false, 1},
        Account_Key_Case{"KeyedWithItsKeyButTheWrongSize", "1234", 0, 256, Cipher::Own_Key, 128,
                         "DUH"},
        Account_Key_Case{"KeyedWithTheGlobalKey", "1234", 1, 128, Cipher::Global_Key, 128, "DUH"},
        Account_Key_Case{"KeyedLinkTestWithTheGlobalKey", "1234", 3, 256, Cipher::Global_Key, 256,
                         "DUH", nullptr, true},
        Account_Key_Case{"KeyedInClearWhileEncryptionIsOff", "1234", 0, 128, Cipher::Clear, 0,
                         "DUH"},
        Account_Key_Case{"KeyedLinkTestInClear", "1234", 0, 128, Cipher::Clear, 0, "DUH", nullptr,
                         true},
        Account_Key_Case{"KeyedSiaInClear", "1234", 0, 128, Cipher::Clear, 0, "DUH", "NBA1"},
        Account_Key_Case{"UnkeyedWithTheGlobalKey", "5678", 2, 128, Cipher::Global_Key, 192,
                         "*ACK"},
        Account_Key_Case{"UnkeyedWithAnotherAccountsKey", "5678", 1, 128, Cipher::Own_Key, 128,
                         "DUH"},
        Account_Key_Case{"UnkeyedInClearWithEncryptionOff", "5678", 0, 128, Cipher::Clear, 0,
                         "ACK"},
        Account_Key_Case{"UnkeyedInClearWithEncryptionOn", "5678", 1, 128, Cipher::Clear, 0, "DUH"},
        Account_Key_Case{"AccountWithTheKeyedOneAsPrefix", "12345", 1, 128, Cipher::Global_Key, 128,
                         "*ACK"}),
    [](const testing::TestParamInfo<Account_Key_Case>& instance) {
        return std::string(instance.param.Name);
    });

// The operator changes keys while a panel keeps sending, the intake's contexts kept from frame to
// frame: each frame is deciphered, and its "*ACK" enciphered, with the key in force for it, never
// with a context left from the key before.
TEST_F(Per_Account_Key, KeysChangedBetweenFramesAreTheKeysThatDecipher) {
    const auto key_with = [](uint8_t first) {
        std::array<uint8_t, 32> key = Test_Key();
        key[0] = first;
        return key;
    };
    const std::array<uint8_t, 32> a = key_with(0x01), b = key_with(0x02), g = key_with(0x03);
    struct Step {
        const char* What;
        uint8_t Global_Mode;                      // the global key is g
        const std::array<uint8_t, 32>* Account;   // 1234's own key, AES-256; null: none
        const std::array<uint8_t, 32>* Sent_With; // the frame's key
        int Sent_Bits;
        const char* Token;
    };
    const Step steps[] = {
        {"own key A", 3, &a, &a, 256, "*ACK"},
        {"own key A again", 3, &a, &a, 256, "*ACK"},
        {"own key replaced by B: a frame under A", 3, &b, &a, 256, "DUH"},
        {"own key B", 3, &b, &b, 256, "*ACK"},
        {"own key removed: a frame under B", 3, nullptr, &b, 256, "DUH"},
        {"own key removed: the global key", 3, nullptr, &g, 256, "*ACK"},
        {"global key now AES-128: a frame under its 256 bits", 1, nullptr, &g, 256, "DUH"},
        {"global key now AES-128", 1, nullptr, &g, 128, "*ACK"},
        {"own key A once more", 1, &a, &a, 256, "*ACK"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        Account_Keys keys;
        if (step.Account) {
            ASSERT_TRUE(keys.Set("1234", 3, step.Account->data()));
        }
        account_keys_ = step.Account ? &keys : nullptr;
        aes_mode_ = step.Global_Mode;
        key_ = g;

        DC9_Frame_Fields fields;
        fields.Account = "1234";
        fields.Key = *step.Sent_With;
        fields.Key_Bits = step.Sent_Bits;
        const Intake_Result result = Take(Stamped_Frame(fields));
        const DC9_Answer_Check check =
            Check_DC9_Answer(Answer(result), step.Sent_Bits, step.Sent_With->data());
        EXPECT_TRUE(check.Ok) << check.Problem;
        EXPECT_EQ(check.Token, step.Token);
    }
}

// Frames made by someone with nothing but the frame format, against a receiver with AES-256 on,
// with the global key and with the account's own key: never stored, never acknowledged.
class Forged : public Intake, public testing::WithParamInterface<bool> {};

TEST_P(Forged, FrameIsRefusedAndNothingStored) {
    const bool account_key = GetParam();
    Account_Keys keys;
    if (account_key) {
        ASSERT_TRUE(keys.Set("1234", 3, key_.data()));
        account_keys_ = &keys;
    }
    aes_mode_ = account_key ? 0 : 3;
    const std::string forged[] = {
        Wrap_DC9_Message("\"*SIA-DCS\"0001L0#1234[" + DC9_Hex_Text("|1234|NBA1]")),
        Wrap_DC9_Message("\"*ADM-CID\"0001L0#1234[" + DC9_Hex_Text("|1234|1130 01 015]")),
        Wrap_DC9_Message("\"*NULL\"0003L0#1234[7C5D]"),
        Wrap_DC9_Message("\"*NULL\"0003L0#1234["),
    };
    for (const std::string& frame : forged) {
        const Intake_Result result = Take(frame);
        EXPECT_EQ(result.Outcome, Intake_Outcome::Refused) << frame;
        EXPECT_EQ(result.Answer, Answer_DUH) << frame;
        EXPECT_FALSE(result.Outside_Time_Window);
    }
    EXPECT_EQ(ring_->Head, 0u);
    EXPECT_EQ(Event_Status(ring_->Slot[0]), 0);
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[0]));
}

INSTANTIATE_TEST_SUITE_P(Keys, Forged, testing::Values(false, true), [](const auto& instance) {
    return instance.param ? "AccountKey" : "GlobalKey";
});

// An encrypted frame whose time is off, or missing, gets the time synchronisation's "NAK" with
// the receiver's clock, is not stored, and is counted apart from the NAKs of time
// synchronisation.
struct Stale_Case {
    const char* Name;
    std::optional<int64_t> Offset; // the frame's time minus the receiver's clock; none: no time
    bool Account_Key;
};

class Stale : public Intake, public testing::WithParamInterface<Stale_Case> {};

TEST_P(Stale, AnsweredNakWithTheReceiversTimeAndNotStored) {
    const Stale_Case& c = GetParam();
    Account_Keys keys;
    if (c.Account_Key) {
        ASSERT_TRUE(keys.Set("1234", 2, key_.data()));
        account_keys_ = &keys;
    }
    aes_mode_ = c.Account_Key ? 0 : 2;
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Key_Bits = 192;
    fields.Key = key_;
    if (c.Offset) fields.Timestamp = Now + *c.Offset;
    Receiver_Counters counters;
    const Intake_Result stale = Take(Build_DC9_Frame(fields, pad_));
    Count_Frame(counters, stale);
    EXPECT_EQ(stale.Outcome, Intake_Outcome::Refused);
    EXPECT_EQ(stale.Answer, Answer_NAK);
    EXPECT_TRUE(stale.Outside_Time_Window);
    EXPECT_EQ(stale.Frame_Time_Offset, c.Offset);
    EXPECT_EQ(stale.Countdown_Ticks, 5);
    EXPECT_EQ(ring_->Head, 0u);
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[0]));
    EXPECT_EQ(Head_In_File(), 0u);

    // The same bytes as the NAK of time synchronisation, which the panel knows how to follow.
    time_synch_ = 1;
    fields.Timestamp = Now;
    const Intake_Result synchronising = Take(Build_DC9_Frame(fields, pad_));
    Count_Frame(counters, synchronising);
    ASSERT_EQ(synchronising.Answer, Answer_NAK);
    EXPECT_FALSE(synchronising.Outside_Time_Window);
    EXPECT_EQ(Answer(stale), Answer(synchronising));
    const DC9_Answer_Check check = Check_DC9_Answer(Answer(stale), 0, nullptr);
    EXPECT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "NAK");
    EXPECT_EQ(check.Time, Now);

    EXPECT_EQ(counters.Frames[Answer_NAK].load(), 2u);
    EXPECT_EQ(counters.Frames_Outside_Time_Window.load(), 1u);
    EXPECT_EQ(counters.Events_Stored.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stale,
                         testing::Values(Stale_Case{"FortyOneSecondsBehind", -41, false},
                                         Stale_Case{"TwentyOneSecondsAhead", 21, false},
                                         Stale_Case{"AnHourBehind", -3600, true},
                                         Stale_Case{"NoTimestamp", std::nullopt, false},
                                         Stale_Case{"NoTimestampAccountKey", std::nullopt, true}),
                         [](const testing::TestParamInfo<Stale_Case>& instance) {
                             return std::string(instance.param.Name);
                         });

TEST_F(Intake, EncryptedFrameAtTheWindowsEdgeIsStored) {
    aes_mode_ = 1;
    for (const int64_t offset : {int64_t(-40), int64_t(20)}) {
        DC9_Frame_Fields fields;
        fields.Key_Bits = 128;
        fields.Key = key_;
        fields.Timestamp = Now + offset;
        const Intake_Result result = Take(Build_DC9_Frame(fields, pad_));
        EXPECT_EQ(result.Outcome, Intake_Outcome::Stored) << offset;
        EXPECT_EQ(result.Answer, Answer_Star_ACK) << offset;
        EXPECT_FALSE(result.Outside_Time_Window);
    }
    EXPECT_EQ(ring_->Head, 2u);
}

TEST_F(Intake, QualityAndAddressFromTheExtendedData) {
    DC9_Frame_Fields fields;
    fields.Extended = "[Q87][B10.20.30.40]";
    ASSERT_EQ(Take(Frame(fields)).Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(uint32_t{ring_->Slot[0].Signal_Quality}, 87u);
    EXPECT_STREQ(ring_->Slot[0].IP_Address, "10.20.30.40");
    const Object_Record object = Object_In_File(0);
    EXPECT_EQ(uint32_t{object.Ping_Timeout}, 6u)
        << "a panel reporting its signal is watched closely";
    EXPECT_EQ(uint32_t{object.Signal_Quality}, 87);
    EXPECT_STREQ(object.IP_Address, "10.20.30.40");
}

TEST_F(Intake, QualityWithoutDigitsCountsAsNone) {
    DC9_Frame_Fields fields;
    fields.Extended = "[Q]";
    ASSERT_EQ(Take(Frame(fields)).Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(uint32_t{ring_->Slot[0].Signal_Quality}, 255u);
    EXPECT_EQ(uint32_t{objects_->Record[0].Ping_Timeout}, 70u);
}

TEST_F(Intake, PeerAddressLongerThan15CharactersIsLeftOut) {
    ASSERT_EQ(Take(Link_Test, "2001:db8:1234::99").Outcome, Intake_Outcome::Stored);
    EXPECT_STREQ(ring_->Slot[0].IP_Address, "");
}

TEST_F(Intake, TwoFramesOfOneAccountLeaveOneObject) {
    Take(Link_Test);
    Take(Event_Frame);
    EXPECT_TRUE(Is_Object_In_Use(objects_->Record[0]));
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[1]));
    EXPECT_STREQ(objects_->Record[0].Qualifier_Event, "1130");
    EXPECT_EQ(Head_In_File(), 2u);
}

TEST_F(Intake, FullRingIsNotAcknowledgedWhileTheAutomationOutputIsConfigured) {
    output_configured_ = true;
    // Every slot holds an alarm that is stored but not yet reported.
    for (uint32_t i = 0; i < Ring_Slots; ++i) {
        Event_Record record{};
        std::memcpy(record.Qualifier_Event, "1130", 5);
        ASSERT_TRUE(Append_Event(*ring_, {ring_mutex_, ring_changes_}, record, true).has_value());
        ring_->Slot[i].Status = Status_New | Status_Stored;
    }
    const Intake_Result result = Take(Event_Frame);
    EXPECT_EQ(result.Outcome, Intake_Outcome::Ring_Full);
    EXPECT_EQ(result.Answer_Length, 0u);
    EXPECT_EQ(result.Countdown_Ticks, 5);
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[0])) << "nothing of the frame is kept";

    // Once the oldest is reported the ring takes events again.
    ring_->Slot[0].Status = Status_New | Status_Stored | Status_Reported;
    EXPECT_EQ(Take(Event_Frame).Outcome, Intake_Outcome::Stored);
}

TEST_F(Intake, WithoutAutomationOutputTheRingKeepsTheNewestEvents) {
    constexpr uint32_t Frames = 5000;
    const auto account = [](uint32_t frame) {
        char text[9];
        std::snprintf(text, sizeof text, "%04X", frame);
        return std::string(text);
    };
    for (uint32_t frame = 0; frame < Frames; ++frame) {
        DC9_Frame_Fields fields;
        fields.Event = true;
        fields.Account = account(frame);
        fields.Sequence = int(frame % 10000);
        ASSERT_EQ(Take(Frame(fields)).Outcome, Intake_Outcome::Stored) << "frame " << frame;
    }
    EXPECT_EQ(ring_->Head, Frames % Ring_Slots);
    EXPECT_EQ(Head_In_File(), Frames % Ring_Slots);
    // Slot s holds the newest frame that went there: s + 4096 for the first slots, else s.
    // The file is read once: reading it for each slot is slow under the sanitizers.
    const auto file = Read_Bytes<std::byte>(ring_path_);
    ASSERT_EQ(file.size(), sizeof(Event_Ring));
    for (uint32_t slot = 0; slot < Ring_Slots; ++slot) {
        const uint32_t newest = slot < Frames - Ring_Slots ? slot + Ring_Slots : slot;
        ASSERT_EQ(ring_->Slot[slot].Account_Number, account(newest)) << "slot " << slot;
        ASSERT_EQ(Event_Status(ring_->Slot[slot]), Status_New | Status_Stored);
        Event_Record in_file;
        std::memcpy(&in_file, file.data() + offsetof(Event_Ring, Slot) + sizeof in_file * slot,
                    sizeof in_file);
        ASSERT_EQ(in_file.Account_Number, account(newest)) << "slot " << slot;
        ASSERT_EQ(in_file.Status, Status_New);
    }
}

TEST_F(Intake, WithoutAutomationOutputAnEventNotYetInTheFileIsKept) {
    // The ring file could not be written when the slot's event came in.
    Event_Record waiting{};
    std::memcpy(waiting.Qualifier_Event, "1130", 5);
    ring_->Head = Ring_Slots - 1;
    ASSERT_EQ(Append_Event(*ring_, {ring_mutex_, ring_changes_}, waiting, false), Ring_Slots - 1);
    ring_->Head = Ring_Slots - 1;
    EXPECT_EQ(Take(Event_Frame).Outcome, Intake_Outcome::Ring_Full);
    EXPECT_EQ(Event_Status(ring_->Slot[Ring_Slots - 1]), Status_New);
}

// What a SIA record must hold, in memory and in the file.
struct SIA_Slot {
    const char* Qualifier_Event;
    const char* Area; // SIA_Area
    const char* Zone; // SIA_Zone
    const char* Group_Partition;
    const char* Zone_User;
};

template <size_t N> std::string Text_Of(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

TEST_F(Intake, SiaFrameStoresOneRecordPerEventBeforeItsAnswer) {
    DC9_Frame_Fields fields;
    fields.SIA = "Nri1/BA15/BA0016/ri12id7/OP";
    fields.Extended = "[Q87]";
    const Intake_Result result = Take(Frame(fields), "192.168.7.9");
    ASSERT_EQ(result.Outcome, Intake_Outcome::Stored);
    const DC9_Answer_Check check = Check_DC9_Answer(Answer(result), 0, nullptr);
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, "ACK");
    EXPECT_EQ(check.Sequence, "0001");
    EXPECT_EQ(check.Account, "1234");
    EXPECT_EQ(result.Countdown_Ticks, 30);

    const SIA_Slot expected[] = {
        {"NBA", "1", "15", "1", "15"},
        {"NBA", "1", "0016", "1", "016"},
        {"NOP", "12", "7", "12", "7"},
    };
    EXPECT_EQ(ring_->Head, 3u);
    EXPECT_EQ(Head_In_File(), 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        const Event_Record& slot = ring_->Slot[k];
        EXPECT_EQ(Event_Status(slot), Status_New | Status_Stored) << k;
        EXPECT_TRUE(Is_SIA_Event(slot)) << k;
        EXPECT_EQ(Text_Of(slot.Qualifier_Event), expected[k].Qualifier_Event) << k;
        EXPECT_EQ(Text_Of(slot.SIA_Area), expected[k].Area) << k;
        EXPECT_EQ(Text_Of(slot.SIA_Zone), expected[k].Zone) << k;
        EXPECT_EQ(Text_Of(slot.Group_Partition), expected[k].Group_Partition) << k;
        EXPECT_EQ(Text_Of(slot.Zone_User), expected[k].Zone_User) << k;
        EXPECT_STREQ(slot.Receiver_Number, "1");
        EXPECT_STREQ(slot.Line_Number, "1");
        EXPECT_STREQ(slot.Account_Number, "1234");
        EXPECT_STREQ(slot.IP_Address, "192.168.7.9");
        EXPECT_EQ(uint32_t{slot.Signal_Quality}, 87u);
        EXPECT_EQ(int64_t{slot.Time_Received}, Now);

        const Event_Record in_file = Record_In_File(k);
        EXPECT_EQ(in_file.Status, Status_New);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&in_file) + 1,
                              reinterpret_cast<const char*>(&slot) + 1, sizeof in_file - 1),
                  0)
            << k;
    }

    // One object, with the frame's last event.
    const Object_Record object = Object_In_File(0);
    EXPECT_STREQ(object.Account_Number, "1234");
    EXPECT_STREQ(object.Qualifier_Event, "NOP");
    EXPECT_STREQ(object.Group_Partition, "12");
    EXPECT_STREQ(object.Zone_User, "7");
    EXPECT_EQ(uint32_t{object.Ping_Timeout}, 6u);
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[1]));
}

TEST_F(Intake, SiaRefusedBySettingIsAnsweredAsAnUnknownToken) {
    refuse_sia_ = 1;
    DC9_Frame_Fields fields;
    fields.SIA = "Nri1/BA15";
    const Intake_Result result = Take(Frame(fields));
    EXPECT_EQ(result.Outcome, Intake_Outcome::Refused);
    EXPECT_EQ(Answer(result), "\n80B6000E\"DUH\"0000L0#[]\r") << "nothing of the frame is read";
    EXPECT_EQ(result.Countdown_Ticks, 5);
    EXPECT_EQ(ring_->Head, 0u);
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[0]));

    EXPECT_EQ(Take(Event_Frame).Outcome, Intake_Outcome::Stored) << "Contact ID still is taken";
}

// The SIA events of one frame are not carried into the next, also when SIA is refused between.
TEST_F(Intake, FrameAfterAnSiaFrameHasOnlyItsOwnEvents) {
    DC9_Frame_Fields fields;
    fields.SIA = "Nri1/BA15/BA0016/ri12id7/OP";
    ASSERT_EQ(Take(Frame(fields)).Event_Count, 3u);
    for (const uint8_t refuse : {uint8_t{0}, uint8_t{1}}) {
        refuse_sia_ = refuse;
        ++fields.Sequence; // new frames, not repeats of the ones before
        const uint32_t head = ring_->Head;
        const Intake_Result result = Take(Event_Frame_Of(fields.Sequence));
        ASSERT_EQ(result.Outcome, Intake_Outcome::Stored) << int(refuse);
        EXPECT_EQ(result.Event_Count, 1u) << int(refuse);
        EXPECT_EQ(ring_->Head, head + 1) << int(refuse);
        EXPECT_FALSE(Is_SIA_Event(ring_->Slot[head])) << int(refuse);
        EXPECT_STREQ(ring_->Slot[head].Qualifier_Event, "1130") << int(refuse);
        ASSERT_EQ(Take(Frame(fields)).Event_Count, refuse != 0 ? 0u : 3u) << int(refuse);
    }
}

TEST_F(Intake, SiaFrameWithoutRoomForAllItsEventsStoresNone) {
    output_configured_ = true;
    // Every slot holds an alarm that is stored but not yet reported, but for slots 0 and 1.
    for (uint32_t i = 0; i < Ring_Slots; ++i) {
        Event_Record record{};
        std::memcpy(record.Qualifier_Event, "1130", 5);
        ASSERT_TRUE(Append_Event(*ring_, {ring_mutex_, ring_changes_}, record, true).has_value());
        ring_->Slot[i].Status = Status_New | Status_Stored | (i < 2 ? Status_Reported : 0);
    }
    DC9_Frame_Fields fields;
    fields.SIA = "NBA1/BA2/BA3";
    const Intake_Result result = Take(Frame(fields));
    EXPECT_EQ(result.Outcome, Intake_Outcome::Ring_Full);
    EXPECT_EQ(result.Answer_Length, 0u);
    EXPECT_EQ(ring_->Head, 0u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(Is_SIA_Event(ring_->Slot[i])) << i;
        EXPECT_STREQ(ring_->Slot[i].Qualifier_Event, "1130") << i;
    }
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[0])) << "nothing of the frame is kept";

    // A frame that fits is taken, and so is this one once a third slot is free.
    fields.SIA = "NBA1/BA2";
    EXPECT_EQ(Take(Frame(fields)).Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(ring_->Head, 2u);
    ring_->Slot[2].Status = Status_New | Status_Stored | Status_Reported;
    ring_->Slot[3].Status = Status_New | Status_Stored | Status_Reported;
    ring_->Slot[4].Status = Status_New | Status_Stored | Status_Reported;
    fields.SIA = "NBA1/BA2/BA3";
    EXPECT_EQ(Take(Frame(fields)).Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(ring_->Head, 5u);
}

// The ring file's writes failed by the seam as the system fails them; cleared when the test ends.
class Faulty_Intake : public Intake {
  protected:
    void SetUp() override {
        Intake::SetUp();
        Set_Data_File_Seam(
            [this](const std::string& path, File_Call call, uint64_t offset, size_t) {
                if (path != ring_path_) return 0;
                trace_.push_back(call == File_Call::Flush ? "flush"
                                                          : "write " + std::to_string(offset));
                if (call == File_Call::Flush) return flush_error_;
                return offset == 0 ? head_error_ : record_error_;
            });
    }
    void TearDown() override { Set_Data_File_Seam({}); }

    int record_error_ = 0, head_error_ = 0, flush_error_ = 0;
    std::vector<std::string> trace_;
};

struct Write_Fault {
    const char* Name;
    int Record_Error;
    int Head_Error;
    File_Error Expected;
};

class Failed_Write : public Faulty_Intake, public testing::WithParamInterface<Write_Fault> {};

TEST_P(Failed_Write, LeavesTheFrameUnansweredAndItsSlotGivenBackUntilTheFaultIsGone) {
    const Write_Fault& fault = GetParam();
    record_error_ = fault.Record_Error;
    head_error_ = fault.Head_Error;
    for (const std::string& frame : {Event_Frame, Link_Test}) {
        const Intake_Result result = Take(frame);
        EXPECT_EQ(result.Outcome, Intake_Outcome::Not_Stored) << frame;
        EXPECT_EQ(result.Store_Error, fault.Expected);
        EXPECT_EQ(result.Answer_Length, 0u) << "an event not stored is never acknowledged";
        EXPECT_EQ(result.Answer, Answer_None);
        EXPECT_FALSE(Awaits_Flush(result));
    }
    for (uint32_t slot = 0; slot < 2; ++slot)
        EXPECT_EQ(Event_Status(ring_->Slot[slot]), 0) << "slot " << slot << " given back";
    EXPECT_FALSE(Is_Object_In_Use(objects_->Record[0])) << "no object for a frame not stored";
    EXPECT_FALSE(ring_file_.Is_Open()) << "opened anew by the next frame";

    // The fault is gone: the panel's repeat is stored and acknowledged.
    record_error_ = head_error_ = 0;
    const Intake_Result repeat = Take(Event_Frame);
    EXPECT_EQ(repeat.Outcome, Intake_Outcome::Stored);
    EXPECT_NE(repeat.Answer_Length, 0u);
    EXPECT_STREQ(Record_In_File(repeat.Slots[0]).Qualifier_Event, "1130");
    EXPECT_EQ(Head_In_File(), repeat.Slots[0] + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Failed_Write,
    testing::Values(Write_Fault{"RecordNoSpace", ENOSPC, 0, {File_Step::Write, ENOSPC}},
                    Write_Fault{"RecordTooLarge", EFBIG, 0, {File_Step::Write, EFBIG}},
                    Write_Fault{"HeadInputOutput", 0, EIO, {File_Step::Write, EIO}}),
    [](const auto& instance) { return std::string(instance.param.Name); });

TEST_F(Intake, RingFileThatCannotBeOpenedLeavesTheFrameUnanswered) {
    ring_path_ = folder_.File("no such folder/tavrel.dat");
    const Intake_Result result = Take(Event_Frame);
    EXPECT_EQ(result.Outcome, Intake_Outcome::Not_Stored);
    EXPECT_EQ(result.Store_Error, (File_Error{File_Step::Open, ENOENT}));
    EXPECT_EQ(result.Answer_Length, 0u);
    EXPECT_EQ(Event_Status(ring_->Slot[0]), 0);
}

// A pass of the receiver port over several connections: every answer to an event is sent after
// a flush that followed its record's write, one flush serves the pass, and a connection's
// answers keep their order. The seam's trace holds the writes and flushes, the sends are added.
TEST_F(Faulty_Intake, EveryEventAnswerFollowsAFlushAfterItsRecordsWrite) {
    struct Frame_In {
        int Connection;
        std::string Bytes;
    };
    DC9_Frame_Fields sia;
    sia.SIA = "NBA1/BA2/BA3";
    sia.Sequence = 7;
    const std::vector<Frame_In> pass = {
        {1, Link_Test},   {2, Event_Frame},     {2, Link_Test_Of(5)}, {3, Frame(sia)},
        {1, Event_Frame_Of(9)}, {4, Link_Test_Of(6)}, {1, Link_Test_Of(8)},
    };
    Answer_Batch batch;
    int connections[5] = {};
    std::map<int, std::vector<std::string>> sent; // per connection, sequence numbers in order
    std::map<std::string, std::vector<uint32_t>> slots_of; // answer's trace entry -> its slots
    const auto send = [&](int connection, const Intake_Result& result) {
        const DC9_Answer_Check check = Check_DC9_Answer(Answer(result), 0, nullptr);
        const std::string entry = "send " + std::to_string(connection) + " " + check.Sequence;
        trace_.push_back(entry);
        sent[connection].push_back(check.Sequence);
        if (Awaits_Flush(result))
            slots_of[entry].assign(result.Slots.begin(), result.Slots.begin() + result.Event_Count);
    };
    for (const Frame_In& frame : pass) {
        const Intake_Result result = Take(frame.Bytes);
        ASSERT_EQ(result.Outcome, Intake_Outcome::Stored);
        if (!batch.Hold(&connections[frame.Connection], result)) send(frame.Connection, result);
    }
    Intake_Store store = Store();
    const Answer_Batch::Commit_Result commit = batch.Commit(
        [&] { return Flush_Ring(store); },
        [&](Answer_Batch::Held& held, bool stored) {
            EXPECT_TRUE(stored);
            send(int(static_cast<const int*>(held.Connection) - connections), held.Result);
        });
    EXPECT_TRUE(commit.Flushed);
    EXPECT_EQ(commit.Flushed_Frames, 3u) << "the three event frames share one flush";
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "flush"), 1);

    ASSERT_EQ(slots_of.size(), 3u);
    for (const auto& [entry, slots] : slots_of) {
        const auto at = std::find(trace_.begin(), trace_.end(), entry);
        for (const uint32_t slot : slots) {
            const std::string write = "write " + std::to_string(4 + 80 * slot);
            const auto written = std::find(trace_.begin(), trace_.end(), write);
            ASSERT_LT(written, at) << entry << ": slot " << slot << " not written before";
            EXPECT_NE(std::find(written, at, "flush"), at)
                << entry << " sent without a flush after slot " << slot << " was written";
        }
    }
    EXPECT_EQ(sent[1], (std::vector<std::string>{"0001", "0009", "0008"}));
    EXPECT_EQ(sent[2], (std::vector<std::string>{"0002", "0005"})) << "order kept behind the event";
    EXPECT_EQ(sent[3], (std::vector<std::string>{"0007"}));
    EXPECT_EQ(sent[4], (std::vector<std::string>{"0006"}));
    EXPECT_LT(std::find(trace_.begin(), trace_.end(), "send 4 0006"),
              std::find(trace_.begin(), trace_.end(), "flush"))
        << "a link test on a connection with nothing held goes at once";
}

TEST_F(Faulty_Intake, FailedFlushAnswersNoEventOfThePassAndGivesTheirSlotsBack) {
    flush_error_ = EIO;
    Answer_Batch batch;
    int panel_a = 0, panel_b = 0;
    Intake_Result event = Take(Event_Frame);
    ASSERT_TRUE(batch.Hold(&panel_a, event));
    ASSERT_TRUE(batch.Hold(&panel_a, Take(Link_Test))) << "held behind the event";
    ASSERT_FALSE(batch.Hold(&panel_b, Take(Link_Test)));
    Intake_Store store = Store();
    std::vector<std::pair<std::string, bool>> delivered;
    const Answer_Batch::Commit_Result commit =
        batch.Commit([&] { return Flush_Ring(store); },
                     [&](Answer_Batch::Held& held, bool stored) {
                         if (!stored) Give_Back_Frame(store, held.Result, {File_Step::Flush, EIO});
                         delivered.emplace_back(held.Result.Record.Qualifier_Event, stored);
                         if (!stored) {
                             EXPECT_EQ(held.Result.Outcome, Intake_Outcome::Not_Stored);
                             EXPECT_EQ(held.Result.Answer_Length, 0u);
                         }
                     });
    EXPECT_EQ(commit.Flush_Error, (File_Error{File_Step::Flush, EIO}));
    EXPECT_EQ(delivered,
              (std::vector<std::pair<std::string, bool>>{{"1130", false}, {"NULL", true}}));
    EXPECT_EQ(Event_Status(ring_->Slot[event.Slots[0]]), 0) << "the dispatcher never sees it";
    EXPECT_FALSE(ring_file_.Is_Open());
    EXPECT_TRUE(batch.Empty());

    flush_error_ = 0;
    ASSERT_TRUE(batch.Hold(&panel_a, Take(Event_Frame)));
    EXPECT_FALSE(batch
                     .Commit([&] { return Flush_Ring(store); },
                             [](Answer_Batch::Held&, bool stored) { EXPECT_TRUE(stored); })
                     .Flush_Error.Failed());
}

// Datagrams in the same pass as connections: an event's answer waits for the one flush and
// goes to the address and port it came from; a link test from the same sender goes at once, as
// datagrams have no order to keep; a failed flush answers no datagram's event and gives its
// slots back, like a connection's.
class Datagram_Batch : public Faulty_Intake, public testing::WithParamInterface<int> {};

TEST_P(Datagram_Batch, EventAnswersWaitForTheFlushAndGoToTheirSender) {
    flush_error_ = GetParam();
    Answer_Batch batch;
    int panel = 0;
    const Datagram_Peer first{0x0100007f, 0x3930}, second{0x0200007f, 0x3930};
    const Intake_Result event = Take(Event_Frame);
    ASSERT_TRUE(batch.Hold_Datagram(first, event));
    EXPECT_FALSE(batch.Hold_Datagram(first, Take(Link_Test))) << "not held behind the event";
    EXPECT_FALSE(batch.Holds(&panel));
    ASSERT_TRUE(batch.Hold(&panel, Take(Event_Frame)));
    ASSERT_TRUE(batch.Hold_Datagram(second, Take(Event_Frame)));
    Intake_Store store = Store();
    std::vector<std::tuple<const void*, Datagram_Peer, std::string, bool>> delivered;
    const Answer_Batch::Commit_Result commit =
        batch.Commit([&] { return Flush_Ring(store); },
                     [&](Answer_Batch::Held& held, bool stored) {
                         if (!stored) Give_Back_Frame(store, held.Result, {File_Step::Flush, EIO});
                         delivered.emplace_back(held.Connection, held.Peer,
                                                held.Result.Record.Qualifier_Event, stored);
                     });
    EXPECT_EQ(commit.Flushed_Frames, 3u);
    const bool ok = GetParam() == 0;
    using Delivered = std::tuple<const void*, Datagram_Peer, std::string, bool>;
    EXPECT_EQ(delivered, (std::vector<Delivered>{{nullptr, first, "1130", ok},
                                                 {&panel, {}, "1130", ok},
                                                 {nullptr, second, "1130", ok}}));
    EXPECT_EQ(Event_Status(ring_->Slot[event.Slots[0]]) != 0, ok);
    EXPECT_TRUE(batch.Empty());
}

INSTANTIATE_TEST_SUITE_P(Flush, Datagram_Batch, testing::Values(0, EIO),
                         [](const auto& instance) {
                             return std::string(instance.param == 0 ? "Flushed" : "FlushFailed");
                         });

// A panel whose answer is late sends its frame again, and a busy receiver reads both copies in
// one pass, before the first one's answer is committed; the copy may also come on a new
// connection. The copies are repeats: the event is stored (and reported) once, and their answers
// wait for the flush that stores the first. When that fails none is answered, and the panel's
// next copy is stored.
class Repeat_In_Pass : public Faulty_Intake, public testing::WithParamInterface<int> {};

TEST_P(Repeat_In_Pass, CopiesOfAFrameNotYetAnsweredAreStoredOnceAndAnsweredAfterItsFlush) {
    flush_error_ = GetParam();
    const bool flushed = flush_error_ == 0;
    Answer_Batch batch;
    int panel = 0, new_connection = 0;
    const Intake_Result first = Take(Event_Frame);
    ASSERT_EQ(first.Outcome, Intake_Outcome::Stored);
    ASSERT_TRUE(batch.Hold(&panel, first));
    for (const auto& [connection, peer] : {std::pair{&panel, "127.0.0.1"},
                                           std::pair{&new_connection, "127.0.0.2"}}) {
        const Intake_Result copy = Take(Event_Frame, peer);
        EXPECT_EQ(copy.Outcome, Intake_Outcome::Repeated) << peer;
        EXPECT_FALSE(Gives_Dispatcher_Work(copy, true)) << peer;
        EXPECT_TRUE(Awaits_Flush(copy)) << peer;
        EXPECT_TRUE(batch.Hold(connection, copy)) << peer << ": answered before the flush";
    }
    EXPECT_EQ(ring_->Head, 1u) << "stored once";

    Intake_Store store = Store();
    std::vector<std::pair<Intake_Outcome, bool>> delivered; // and whether it is answered
    const Answer_Batch::Commit_Result commit = batch.Commit(
        [&] { return Flush_Ring(store); },
        [&](Answer_Batch::Held& held, bool stored) {
            if (!stored) Give_Back_Frame(store, held.Result, {File_Step::Flush, flush_error_});
            Remember_Stored(repeats_, held.Result); // as the port does once it has answered
            delivered.emplace_back(held.Result.Outcome, held.Result.Answer_Length != 0);
        });
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "flush"), 1);
    EXPECT_EQ(commit.Flush_Error.Failed(), !flushed);
    using Delivered = std::vector<std::pair<Intake_Outcome, bool>>;
    EXPECT_EQ(delivered, flushed ? (Delivered{{Intake_Outcome::Stored, true},
                                              {Intake_Outcome::Repeated, true},
                                              {Intake_Outcome::Repeated, true}})
                                 : (Delivered{{Intake_Outcome::Not_Stored, false},
                                              {Intake_Outcome::Not_Stored, false},
                                              {Intake_Outcome::Not_Stored, false}}));
    EXPECT_EQ(Event_Status(ring_->Slot[0]) != 0, flushed);

    flush_error_ = 0;
    const Intake_Result next_copy = Take(Event_Frame);
    EXPECT_EQ(next_copy.Outcome, flushed ? Intake_Outcome::Repeated : Intake_Outcome::Stored);
    EXPECT_EQ(Awaits_Flush(next_copy), !flushed) << "a repeat of an answered frame goes at once";
    EXPECT_EQ(ring_->Head, flushed ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Flush, Repeat_In_Pass, testing::Values(0, EIO),
                         [](const auto& instance) {
                             return std::string(instance.param == 0 ? "Flushed" : "FlushFailed");
                         });

// A panel that missed its answer sends the frame again: the same sequence number and data (an
// encrypted one with a fresh pad and the time of sending). The first is stored and answered
// (then remembered, as the port does once its answer is committed); the second comes later.
struct Repeat_Case {
    const char* Name;
    std::function<void(DC9_Frame_Fields&)> Change; // what the second frame changes
    int64_t Later;                                 // seconds after the first
    bool Repeat;                                   // answered alike, not stored again
    int Key_Bits = 0;                              // both frames encrypted with this size
    bool First_Answered = true;                    // false: given back, its flush failed
};

class Repeats : public Intake, public testing::WithParamInterface<Repeat_Case> {};

TEST_P(Repeats, SameSequenceAndDataWithinTenMinutesIsAnsweredButStoredOnce) {
    const Repeat_Case& c = GetParam();
    aes_mode_ = c.Key_Bits == 0 ? 0 : c.Key_Bits == 128 ? 1 : 3;
    DC9_Frame_Fields fields;
    fields.Event = true;
    fields.Sequence = 9999; // the last before the numbers wrap
    fields.Key_Bits = c.Key_Bits;
    fields.Key = key_;
    if (c.Key_Bits != 0) fields.Timestamp = Now;
    Intake_Result first = Take(Stamped_Frame(fields));
    ASSERT_EQ(first.Outcome, Intake_Outcome::Stored);
    const uint32_t events = ring_->Head;
    const int32_t first_ticks = first.Countdown_Ticks;
    Intake_Store store = Store();
    if (c.First_Answered)
        Remember_Stored(repeats_, first);
    else
        Give_Back_Frame(store, first, {File_Step::Flush, EIO});

    c.Change(fields);
    if (c.Key_Bits != 0) fields.Timestamp = Now + c.Later;
    const std::string second_frame = Stamped_Frame(fields);
    const Intake_Result second = Take(second_frame, "127.0.0.1", Now + c.Later);
    const DC9_Answer_Check check = Check_DC9_Answer(Answer(second), c.Key_Bits, key_.data());
    ASSERT_TRUE(check.Ok) << check.Problem;
    EXPECT_EQ(check.Token, c.Key_Bits == 0 ? "ACK" : "*ACK");
    EXPECT_EQ(std::stoi(check.Sequence), fields.Sequence) << "its own sequence number";
    EXPECT_EQ(check.Account, fields.Account);
    EXPECT_EQ(second.Countdown_Ticks, first_ticks);
    EXPECT_TRUE(Is_Acknowledged(second));
    if (c.Repeat) {
        EXPECT_EQ(second.Outcome, Intake_Outcome::Repeated);
        EXPECT_EQ(second.Repeat_Age, c.Later);
        EXPECT_EQ(ring_->Head, events) << "stored once";
        EXPECT_EQ(Head_In_File(), events);
        EXPECT_FALSE(Awaits_Flush(second)) << "the first is on stable storage already";
        EXPECT_FALSE(Gives_Dispatcher_Work(second, true)) << "forwarded once";
        if (c.Key_Bits == 0) {
            EXPECT_EQ(Answer(second), Answer(first)) << "the same answer";
        }
    } else {
        EXPECT_EQ(second.Outcome, Intake_Outcome::Stored);
        EXPECT_EQ(ring_->Head, 2 * events) << "a new frame";
        EXPECT_EQ(Head_In_File(), 2 * events);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Repeats,
    testing::Values(
        Repeat_Case{"SameFrameAtOnce", [](DC9_Frame_Fields&) {}, 0, true},
        Repeat_Case{"SameFrameOneSecondBeforeTenMinutes", [](DC9_Frame_Fields&) {}, 599, true},
        Repeat_Case{"SameFrameAfterTenMinutes", [](DC9_Frame_Fields&) {}, 600, false},
        Repeat_Case{"SameSequenceOtherZoneAfterTheNumbersWrapped",
                    [](DC9_Frame_Fields& f) { f.Zone = "016"; }, 30, false},
        Repeat_Case{"SameSequenceOtherEvent", [](DC9_Frame_Fields& f) { f.Event_Code = "1131"; },
                    30, false},
        Repeat_Case{"SameSequenceOtherExtendedData",
                    [](DC9_Frame_Fields& f) { f.Extended = "[Q87]"; }, 30, false},
        Repeat_Case{"SameDataNextSequence", [](DC9_Frame_Fields& f) { f.Sequence = 1; }, 30, false},
        Repeat_Case{"SameFrameOfAnotherAccount", [](DC9_Frame_Fields& f) { f.Account = "5678"; },
                    30, false},
        Repeat_Case{"SameFrameOnAnotherLine", [](DC9_Frame_Fields& f) { f.Line = "2"; }, 30, false},
        Repeat_Case{"SameFrameWhoseFirstWasGivenBack", [](DC9_Frame_Fields&) {}, 30, false, 0,
                    false},
        Repeat_Case{"EncryptedWithFreshPadAndTime", [](DC9_Frame_Fields&) {}, 30, true, 256},
        Repeat_Case{"EncryptedWithOtherZone", [](DC9_Frame_Fields& f) { f.Zone = "016"; }, 30,
                    false, 128}),
    [](const testing::TestParamInfo<Repeat_Case>& instance) {
        return std::string(instance.param.Name);
    });

TEST_F(Intake, SiaFrameRepeatStoresNoneOfItsEventsAgain) {
    DC9_Frame_Fields fields;
    fields.SIA = "Nri1/BA15/BA16";
    const std::string frame = Stamped_Frame(fields);
    const Intake_Result first = Take(frame);
    ASSERT_EQ(first.Outcome, Intake_Outcome::Stored);
    ASSERT_EQ(ring_->Head, 2u);
    Remember_Stored(repeats_, first);
    const Intake_Result second = Take(frame, "127.0.0.1", Now + 1);
    EXPECT_EQ(second.Outcome, Intake_Outcome::Repeated);
    EXPECT_EQ(Answer(second), Answer(first));
    EXPECT_EQ(ring_->Head, 2u);
}

// A link test only keeps its object alive: it is stored each time, as before.
TEST_F(Intake, LinkTestSentAgainIsStoredAgain) {
    const Intake_Result first = Take(Link_Test);
    ASSERT_EQ(first.Outcome, Intake_Outcome::Stored);
    Remember_Stored(repeats_, first);
    EXPECT_FALSE(first.Repeat_Key.has_value());
    EXPECT_EQ(Take(Link_Test, "127.0.0.1", Now + 1).Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(ring_->Head, 2u);
}

// Only a stored frame is remembered: the repeat of a refused one is decoded on its own merits,
// and one whose flush failed was given back unanswered, so its repeat is stored.
TEST_F(Intake, FramesNotStoredAreNeverRemembered) {
    aes_mode_ = 3; // a clear event is refused
    const Intake_Result refused = Take(Event_Frame);
    ASSERT_EQ(refused.Outcome, Intake_Outcome::Refused);
    Remember_Stored(repeats_, refused);
    aes_mode_ = 0;
    Intake_Result given_back = Take(Event_Frame, "127.0.0.1", Now + 1);
    ASSERT_EQ(given_back.Outcome, Intake_Outcome::Stored);
    Intake_Store store = Store();
    Give_Back_Frame(store, given_back, File_Error{File_Step::Flush, EIO});
    Remember_Stored(repeats_, given_back);
    const Intake_Result again = Take(Event_Frame, "127.0.0.1", Now + 2);
    EXPECT_EQ(again.Outcome, Intake_Outcome::Stored);
    Remember_Stored(repeats_, again);
    EXPECT_EQ(Take(Event_Frame, "127.0.0.1", Now + 3).Outcome, Intake_Outcome::Repeated)
        << "once answered, its repeat is not stored";
}

TEST_F(Intake, FilesStayUsableWhenRecreatedBetweenFrames) {
    ASSERT_EQ(Take(Link_Test).Outcome, Intake_Outcome::Stored);
    EXPECT_TRUE(ring_file_.Is_Open());
    ASSERT_EQ(Take(Event_Frame).Outcome, Intake_Outcome::Stored);
    EXPECT_EQ(Head_In_File(), 2u);
    EXPECT_STREQ(Record_In_File(1).Qualifier_Event, "1130");
}

// A connection's reads taken in through its stream, as the receiver port does: per read, the
// answers sent (token and sequence, in order) and whether the read began an "Unrecognised" burst.
struct Read_Outcome {
    std::vector<std::string> Answers;
    bool Burst = false;

    bool operator==(const Read_Outcome&) const = default;
};

void PrintTo(const Read_Outcome& o, std::ostream* os) {
    *os << "{";
    for (const std::string& answer : o.Answers)
        *os << answer << ", ";
    *os << (o.Burst ? "burst}" : "no burst}");
}

class Stream_Intake : public Intake {
  protected:
    std::vector<Read_Outcome> Run(const std::vector<std::string>& reads) {
        std::vector<Read_Outcome> outcomes;
        for (const std::string& read : reads) {
            const std::span<uint8_t> room = stream_.Free_Space();
            EXPECT_LE(read.size(), room.size()) << "one read at most fills the room";
            std::memcpy(room.data(), read.data(), read.size());
            Read_Outcome outcome;
            const Read_Taken taken = stream_.Take_In_Read(read.size(), [&](std::span<uint8_t> f) {
                const Intake_Result result = Take(std::string(f.begin(), f.end()));
                if (result.Outcome == Intake_Outcome::Unrecognised)
                    return Frame_Taken::Unrecognised;
                const DC9_Answer_Check check = Check_DC9_Answer(Answer(result), 0, nullptr);
                EXPECT_TRUE(check.Ok) << check.Problem;
                outcome.Answers.push_back(check.Token + " " + check.Sequence);
                return Frame_Taken::Recognised;
            });
            outcome.Burst = taken == Read_Taken::Burst_Begins;
            outcomes.push_back(outcome);
        }
        return outcomes;
    }

    Panel_Stream stream_;
};

const std::string Link_Test_3 = "\n25A70015\"NULL\"0003R1L1#1234[]\r";

struct Stream_Intake_Case {
    const char* Name;
    std::vector<std::string> Reads;
    std::vector<Read_Outcome> Outcomes;
};

std::vector<Stream_Intake_Case> Stream_Intake_Cases() {
    const std::string bad_crc = "\nE25F0015\"NULL\"0001R1L1#1234[]\r";
    const std::string long_length = "\nABCD0100\"NULL\"0009R1L1#1234[";
    const std::string overflow = "\n00000FFF" + std::string(DC9_Frame_Stream::Capacity - 9, 'A');
    // Refused before its sequence number is read: the answer carries 0000.
    const std::string unknown_token = "\n42D40018\"ABC-DEF\"0004R1L1#1234[]\r";
    const Read_Outcome none{{}, false};
    const Read_Outcome burst{{}, true};
    return {
        {"TwoFramesInOneWrite", {Link_Test + Event_Frame}, {{{"ACK 0001", "ACK 0002"}}}},
        {"ThreeFramesInOneWrite",
         {Link_Test + Event_Frame + Link_Test_3},
         {{{"ACK 0001", "ACK 0002", "ACK 0003"}}}},
        {"SecondFrameCompletedByTheNextRead",
         {Link_Test + Event_Frame.substr(0, 12), Event_Frame.substr(12)},
         {{{"ACK 0001"}}, {{"ACK 0002"}}}},
        {"JunkThenFrameInOneRead", {"hello" + Link_Test}, {{{"ACK 0001"}}}},
        {"JunkReadThenFrameRead", {"hello", Link_Test}, {burst, {{"ACK 0001"}}}},
        {"BadCrcThenGoodInOneWrite", {bad_crc + Link_Test}, {{{"ACK 0001"}}}},
        {"BadCrcAlone", {bad_crc}, {burst}},
        {"LengthPastALaterFramesStart", {long_length + Link_Test}, {{{"ACK 0001"}}}},
        {"PartialFrameWaitsWithoutAReport", {Link_Test.substr(0, 20)}, {none}},
        {"OverflowReportedOnceThenALaterFrameAnswered",
         {overflow, "more junk", overflow, Link_Test},
         {burst, none, none, {{"ACK 0001"}}}},
        {"BurstEndsWithARecognisedFrame",
         {"junk", "junk", Link_Test, "junk", "junk"},
         {burst, none, {{"ACK 0001"}}, burst, none}},
        {"RefusedFrameIsRecognisedToo",
         {"junk", unknown_token, "junk"},
         {burst, {{"DUH 0000"}}, burst}},
    };
}

class Stream_Intake_Table : public Stream_Intake,
                            public testing::WithParamInterface<Stream_Intake_Case> {};

TEST_P(Stream_Intake_Table, AnswersInOrderAndBurstsOnce) {
    const Stream_Intake_Case& c = GetParam();
    EXPECT_EQ(Run(c.Reads), c.Outcomes);
}

INSTANTIATE_TEST_SUITE_P(Streams, Stream_Intake_Table, testing::ValuesIn(Stream_Intake_Cases()),
                         [](const testing::TestParamInfo<Stream_Intake_Case>& instance) {
                             return std::string(instance.param.Name);
                         });

TEST_F(Stream_Intake, FrameSplitAtEveryByteIsAnsweredOnce) {
    for (size_t at = 1; at < Event_Frame.size(); ++at) {
        // A frame of its own each time: the same one again would be a repeat, not stored.
        const std::string frame = Event_Frame_Of(int(at));
        ASSERT_EQ(frame.size(), Event_Frame.size());
        char answer[16];
        std::snprintf(answer, sizeof answer, "ACK %04d", int(at));
        const std::vector<Read_Outcome> outcomes = Run({frame.substr(0, at), frame.substr(at)});
        EXPECT_EQ(outcomes, (std::vector<Read_Outcome>{{}, {{answer}}})) << "split at " << at;
    }
    EXPECT_EQ(ring_->Head, Event_Frame.size() - 1) << "every answered frame stored";
}

TEST_F(Stream_Intake, JoinedFramesAreStoredInOrder) {
    ASSERT_EQ(Run({Event_Frame + Link_Test}),
              (std::vector<Read_Outcome>{{{"ACK 0002", "ACK 0001"}}}));
    EXPECT_EQ(Head_In_File(), 2u);
    EXPECT_STREQ(Record_In_File(0).Qualifier_Event, "1130");
    EXPECT_STREQ(Record_In_File(1).Qualifier_Event, "NULL");
}

TEST_F(Stream_Intake, StopEndsTheReadAtThatFrame) {
    const std::string bytes = Link_Test + Event_Frame;
    const std::span<uint8_t> room = stream_.Free_Space();
    std::memcpy(room.data(), bytes.data(), bytes.size());
    int frames = 0;
    EXPECT_EQ(stream_.Take_In_Read(bytes.size(),
                                   [&](std::span<uint8_t>) {
                                       ++frames;
                                       return Frame_Taken::Stop;
                                   }),
              Read_Taken::Stopped);
    EXPECT_EQ(frames, 1) << "nothing is taken in after a frame that stops the connection";
}

} // namespace
