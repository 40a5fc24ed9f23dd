// The SIA DC-03 data of "SIA-DCS" frames: what is read as events and what refuses the frame.
#include "receiver/core/sia_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each event as "function code,area,number": "NBA,1,15".
std::vector<std::string> Events_Of(const SIA_Events& events) {
    std::vector<std::string> texts;
    for (size_t k = 0; k < events.Count; ++k) {
        const SIA_Event& e = events.Event[k];
        texts.push_back(std::string(1, e.Function) + std::string(e.Code) + "," +
                        std::string(e.Area) + "," + std::string(e.Number));
    }
    return texts;
}

std::string Codes(size_t count) {
    std::string data = "N";
    for (size_t k = 0; k < count; ++k)
        data += "BA" + std::to_string(k + 1) + "/";
    data.pop_back();
    return data;
}

struct Data_Case {
    const char* Name;
    std::string Data;
    std::vector<std::string> Expected; // empty: refused
};

const Data_Case Cases[] = {
    // Codes and their zone or user numbers: 0 to 4 digits, leading zeros kept.
    {"OneCode", "NBA15", {"NBA,,15"}},
    {"ZoneOfNoDigits", "NBA", {"NBA,,"}},
    {"ZoneOfOneDigit", "NBA1", {"NBA,,1"}},
    {"ZoneOfThreeDigits", "NBA123", {"NBA,,123"}},
    {"ZoneOfFourDigitsWithLeadingZeros", "NBA0015", {"NBA,,0015"}},
    {"ZoneOfFiveDigits", "NBA12345", {}},
    {"OldEvent", "OBA15", {"OBA,,15"}},

    // Areas: "ri" applies to the codes after it, across "/", until the next "ri".
    {"AreaThenCodeAfterSlash", "Nri1/BA15", {"NBA,1,15"}},
    {"AreaThenCodeInOnePacket", "Nri1BA15", {"NBA,1,15"}},
    {"AreaOfThreeDigits", "Nri001BA1", {"NBA,001,1"}},
    {"AreaOfFourDigits", "Nri0001BA1", {}},
    {"AreaWithoutDigits", "NriBA1", {}},
    {"AreaCarriesAndIsReplaced", "Nri1/BA15/BA16/ri2/FA3", {"NBA,1,15", "NBA,1,16", "NFA,2,3"}},
    {"TwoCodesInOnePacket", "NBA15BA16", {"NBA,,15", "NBA,,16"}},

    // Users: "id" gives the number of a code that has none of its own.
    {"UserForACodeWithoutNumber", "Nid12/CL", {"NCL,,12"}},
    {"OwnNumberBeforeUser", "Nid12/CL3", {"NCL,,3"}},
    {"AreaAndUser", "Nri1id0007OP", {"NOP,1,0007"}},
    {"UserOfFiveDigits", "Nid12345CL", {}},

    // Modifiers read and not kept.
    {"TimeBeforeTheArea", "Nti10:15/ri4/FA2", {"NFA,4,2"}},
    {"TimeWithSeconds", "Nti23:59:59BA1", {"NBA,,1"}},
    {"TimeHour24", "Nti24:00BA1", {}},
    {"TimeMinute60", "Nti10:60BA1", {}},
    {"TimeWithoutColon", "Nti1015BA1", {}},
    {"Peripheral", "Npi123BA1", {"NBA,,1"}},
    {"UnknownModifier", "Nxx1BA1", {}},

    // Function letters: a packet begins with one when it begins with an odd number of
    // upper-case letters; a new one clears the modifiers.
    {"FunctionAlone", "N/ri4/FA2", {"NFA,4,2"}},
    {"NewBlockWithItsOwnArea", "Nri1BA15/Ori2BA16", {"NBA,1,15", "OBA,2,16"}},
    {"NewBlockClearsTheArea", "Nri1BA15/OBA16", {"NBA,1,15", "OBA,,16"}},
    {"CodeBeginningWithO", "Nri1BA1/OP12", {"NBA,1,1", "NOP,1,12"}},
    {"TwoCodesBeginningWithN", "NBA1/NLNC", {"NBA,,1", "NNL,,", "NNC,,"}},
    {"OtherFunctionLetter", "ABA15", {}},
    {"OtherFunctionLetterLater", "NBA1/ZBA1", {}},
    {"NoFunctionLetter", "BA15", {}},
    {"DigitAfterTheFunction", "N1", {}},

    // Texts between "^": any printable characters, read and not kept.
    {"TextAfterTheCode", "Nri1BA15^Front door^", {"NBA,1,15"}},
    {"TextWithSpacesDotsAndSigns", "NBA1^  Hall  2.1, (rear) #5: ok!^", {"NBA,,1"}},
    {"TextHoldingASlash", "NBA1^in/out^/BA2", {"NBA,,1", "NBA,,2"}},
    {"TextAsItsOwnPacket", "Nri2/JC12/^user 3^", {"NJC,2,12"}},
    {"TextBetweenCodes", "NBA1^a^BA2", {"NBA,,1", "NBA,,2"}},
    {"EmptyText", "NBA1^^", {"NBA,,1"}},
    {"AreaZero", "Nri0/JC12", {"NJC,0,12"}},
    {"TextNotClosed", "NBA1^Front door", {}},
    {"TextNotClosedHidesTheSlash", "NBA1^a/BA2", {}},
    {"TextWithAControlCharacter", "NBA1^a\tb^", {}},
    {"TextWithAByteAbove127", "NBA1^a\xC3\xA9^", {}},
    {"TextAlone", "^Front door^", {}},

    // Nothing else.
    {"Empty", "", {}},
    {"FunctionWithoutCode", "N", {}},
    {"AreaWithoutCode", "Nri1", {}},
    {"EmptyPacketAtTheEnd", "NBA1/", {}},
    {"EmptyPacketInside", "NBA1//BA2", {}},
    {"EmptyPacketFirst", "/NBA1", {}},
    {"Space", "NBA1 BA2", {}},
    {"LowerCaseCode", "NbA1", {}},
    {"LoneLetter", "NBA1/A", {}},
    {"TextBlock", "NBA1/AFire zone 1", {}},
    {"Bar", "NBA1|BA2", {}},

    // The bound on events per frame.
    {"MostEvents", Codes(SIA_Max_Events),
     [] {
         std::vector<std::string> all;
         for (size_t k = 1; k <= SIA_Max_Events; ++k)
             all.push_back("NBA,," + std::to_string(k));
         return all;
     }()},
    {"OneEventTooMany", Codes(SIA_Max_Events + 1), {}},
};

class SIA_Data : public testing::TestWithParam<Data_Case> {};

TEST_P(SIA_Data, ReadsEventsOrRefuses) {
    const Data_Case& c = GetParam();
    SIA_Events events;
    const bool read = Parse_SIA_Data(c.Data, events);
    EXPECT_EQ(read, !c.Expected.empty());
    if (read) {
        EXPECT_EQ(Events_Of(events), c.Expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Data, SIA_Data, testing::ValuesIn(Cases),
                         [](const auto& instance) { return std::string(instance.param.Name); });

TEST(SIA_Data_Text, EventsPointIntoTheData) {
    const std::string data = "Nri12/BA0015";
    SIA_Events events;
    ASSERT_TRUE(Parse_SIA_Data(data, events));
    EXPECT_EQ(events.Event[0].Area.data(), data.data() + 3);
    EXPECT_EQ(events.Event[0].Number.data(), data.data() + 8);
}

TEST(SIA_Data_Text, AReadStartsFromNoEvents) {
    SIA_Events events;
    ASSERT_TRUE(Parse_SIA_Data("NBA1/BA2", events));
    ASSERT_TRUE(Parse_SIA_Data("OFA3", events));
    EXPECT_EQ(Events_Of(events), std::vector<std::string>{"OFA,,3"});
}

} // namespace
