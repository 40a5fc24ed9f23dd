#include "app/core/log_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_folder.h"

using namespace std::chrono;

TEST(Log_Text, MonthlyFileNames) {
    const struct {
        Local_Time when;
        const char* name;
    } cases[] = {
        {{2025, 3, 31, 23, 59, 59, 999}, "/d/tavrel_2025_03.log"},
        {{2025, 4, 1, 0, 0, 0, 0}, "/d/tavrel_2025_04.log"},
        {{2025, 12, 31, 12, 0, 0, 0}, "/d/tavrel_2025_12.log"},
        {{2026, 1, 1, 0, 0, 0, 0}, "/d/tavrel_2026_01.log"},
        {{2025, 10, 5, 0, 0, 0, 0}, "/d/tavrel_2025_10.log"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Monthly_Log_File_Name("/d/", c.when), c.name);
}

TEST(Log_Text, MonthBoundaryFromTheClock) {
    // The clock reading in local time; UTC here, so the instant is unambiguous.
    setenv("TZ", "UTC", 1);
    tzset();
    const sys_time<milliseconds> last = sys_days{year{2025} / 3 / 31} + 23h + 59min + 59s + 999ms;
    const Local_Time before = Local_Time_Of(last);
    const Local_Time after = Local_Time_Of(last + 1ms);
    EXPECT_EQ(Monthly_Log_File_Name("", before), "tavrel_2025_03.log");
    EXPECT_EQ(Monthly_Log_File_Name("", after), "tavrel_2025_04.log");
    EXPECT_EQ(before.Millisecond, 999);
    EXPECT_EQ(Format_Log_Line(before, "x"), "2025-03-31 23:59:59  x");
    EXPECT_EQ(Format_Log_Line(after, "x"), "2025-04-01 00:00:00  x");
    unsetenv("TZ");
    tzset();
}

TEST(Log_Text, LineAndDataLogStamps) {
    const Local_Time when{2025, 3, 14, 13, 5, 9, 7};
    EXPECT_EQ(Format_Log_Line(when, "Program closed"), "2025-03-14 13:05:09  Program closed");
    EXPECT_EQ(Data_Log_Time(when), "13:05:09:7");
    EXPECT_EQ(Data_Log_Time({2025, 3, 14, 0, 0, 0, 123}), "00:00:00:123");
}

TEST(Log_Text, LinesAreAppendedInWrittenOrderWithCrLf) {
    Temp_Folder folder;
    const std::string path = folder.File("tavrel_2025_03.log");
    EXPECT_TRUE(Append_Log_Line(path, "first"));
    EXPECT_TRUE(Append_Log_Line(path, "second"));
    EXPECT_EQ(Read_Text(path), "first\r\nsecond\r\n");
    EXPECT_EQ(Read_Log_Lines(path), (std::vector<std::string>{"first", "second"}));
}

TEST(Log_Text, UnwritableFileIsReportedNotThrown) {
    Temp_Folder folder;
    EXPECT_FALSE(Append_Log_Line(folder.File("missing/tavrel.log"), "x"));
    EXPECT_EQ(Read_Log_Lines(folder.File("missing/tavrel.log")), std::nullopt);
}

TEST(Log_Text, ClearEmptiesOnlyThatFile) {
    Temp_Folder folder;
    const std::string march = folder.File("tavrel_2025_03.log");
    const std::string april = folder.File("tavrel_2025_04.log");
    Append_Log_Line(march, "old");
    Append_Log_Line(april, "new");
    EXPECT_TRUE(Clear_Log_File(april));
    EXPECT_EQ(std::filesystem::file_size(april), 0u);
    EXPECT_EQ(Read_Text(march), "old\r\n");
    EXPECT_TRUE(Clear_Log_File(folder.File("tavrel_2025_05.log"))) << "a missing file is created";
    EXPECT_TRUE(std::filesystem::exists(folder.File("tavrel_2025_05.log")));
}

TEST(Log_Text, TextFileReplacesEarlierContent) {
    Temp_Folder folder;
    const std::string path = folder.File("data.txt");
    Write_Bytes(path, std::vector<unsigned char>(100, 'x'));
    EXPECT_EQ(Write_Text_File(path, {"", "12:00:00:5  RX: 6"}), 0);
    EXPECT_EQ(Read_Text(path), "\r\n12:00:00:5  RX: 6\r\n");
    EXPECT_NE(Write_Text_File(folder.File("missing/data.txt"), {"x"}), 0);
}
