#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <atomic>
#include <thread>

#include "app/core/log_text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/shell_fixture.h"

namespace {

QString File_As_Memo(const std::string& path) {
    QStringList lines;
    for (const std::string& line : Read_Log_Lines(path).value_or(std::vector<std::string>{}))
        lines << QString::fromStdString(line);
    return lines.join('\n');
}

struct Log_Windows_Test : Shell_Fixture {
    void SetUp() override {
        Shell_Fixture::SetUp();
        Make_Form();
        Make_Log_Windows();
    }
};

} // namespace

TEST_F(Log_Windows_Test, LinesNewestFirstInTheBoxAndInWrittenOrderInTheFile) {
    Log_Line("first");
    Log_Line("second", Log_Colour::Red);
    const QStringList box = form->RichEdit_Log->toPlainText().split('\n');
    ASSERT_EQ(box.size(), 2);
    EXPECT_TRUE(box[0].endsWith("  second"));
    EXPECT_TRUE(box[1].endsWith("  first"));

    EXPECT_EQ(Log_File_Name.rfind(folder.Path() + "tavrel_", 0), 0u) << Log_File_Name;
    const auto lines = Read_Log_Lines(Log_File_Name).value();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(QString::fromStdString(lines[0]), box[1]);
    EXPECT_EQ(QString::fromStdString(lines[1]), box[0]);
}

TEST_F(Log_Windows_Test, OpenSystemLogShowsExactlyTheFile) {
    Log_Line("before opening");
    Form_Log->show();
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), File_As_Memo(Log_File_Name));
    Log_Line("while open");
    Log_Line("and another");
    EXPECT_EQ(Form_Log->Memo_Log->blockCount(), 3);
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), File_As_Memo(Log_File_Name));

    // A line that did not reach the file, or belongs to another file, reloads the file.
    Form_Log->Line_Logged(Log_File_Name, "lost line", false);
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), File_As_Memo(Log_File_Name));
    const std::string next_month = folder.File("tavrel_2099_01.log");
    Append_Log_Line(next_month, "next month");
    Form_Log->Line_Logged(next_month, "next month", true);
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), "next month");
}

TEST_F(Log_Windows_Test, SystemLogBeforeTheFirstLineShowsThisMonthsFile) {
    ASSERT_TRUE(Log_File_Name.empty());
    Append_Log_Line(Current_Log_File_Name(), "from an earlier run");
    Form_Log->show();
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), "from an earlier run");
}

TEST_F(Log_Windows_Test, ClearEmptiesOnlyThisMonthsFile) {
    const std::string earlier = folder.File("tavrel_2000_01.log");
    Append_Log_Line(earlier, "long ago");
    Log_Line("one");
    Log_Line("two");
    Form_Log->show();

    answers = {false};
    Form_Log->Log_Menu_Clear->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Caption, "Clear Log Records");
    EXPECT_EQ(dialogs[0].Text, "     Are you sure you want to delete log records?");
    EXPECT_EQ(dialogs[0].Buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(dialogs[0].Icon, QMessageBox::Question);
    EXPECT_EQ(Read_Log_Lines(Log_File_Name)->size(), 2u);

    answers = {true};
    Form_Log->Log_Menu_Clear->trigger();
    EXPECT_EQ(Read_Text(Log_File_Name), "");
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), "");
    EXPECT_EQ(Read_Text(earlier), "long ago\r\n");
    EXPECT_EQ(form->RichEdit_Log->document()->blockCount(), 2) << "the log box keeps its lines";
}

TEST_F(Log_Windows_Test, DataLogTakesLinesOnlyWhileVisible) {
    Data_Log_Line("while closed");
    EXPECT_TRUE(Form_Log_Test->Memo_Log_Test->toPlainText().isEmpty());
    Form_Log_Test->show();
    Data_Log_Line("a");
    Data_Log_Line("b");
    EXPECT_EQ(Form_Log_Test->Memo_Log_Test->toPlainText(), "a\nb");
    Form_Log_Test->hide();
    Data_Log_Line("c");
    EXPECT_EQ(Form_Log_Test->Memo_Log_Test->toPlainText(), "a\nb");
    Form_Log_Test->Clear1->trigger();
    EXPECT_TRUE(Form_Log_Test->Memo_Log_Test->toPlainText().isEmpty());
}

TEST_F(Log_Windows_Test, DataLogKeepsTheNewestLines) {
    Form_Log_Test->show();
    for (int i = 0; i < TForm_Log_Test::Memo_Lines + 3; ++i)
        Data_Log_Line(QString::number(i));
    QPlainTextEdit* memo = Form_Log_Test->Memo_Log_Test;
    EXPECT_EQ(memo->blockCount(), TForm_Log_Test::Memo_Lines);
    EXPECT_EQ(memo->document()->firstBlock().text(), "3");
    EXPECT_EQ(memo->document()->lastBlock().text(),
              QString::number(TForm_Log_Test::Memo_Lines + 2));
}

TEST_F(Log_Windows_Test, DataLogSaveAsksBeforeReplacingAFile) {
    Form_Log_Test->show();
    Data_Log_Line("10:00:00:5  RX: 6");
    Data_Log_Line("");
    Data_Log_Line("10:00:01:12  frame");

    const std::string fresh = folder.File("fresh.txt");
    EXPECT_TRUE(Form_Log_Test->Save_Memo_To(QString::fromStdString(fresh)));
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(Read_Text(fresh), "10:00:00:5  RX: 6\r\n\r\n10:00:01:12  frame\r\n");

    const std::string existing = folder.File("existing.txt");
    Write_Bytes(existing, {'o', 'l', 'd'});
    answers = {false};
    EXPECT_FALSE(Form_Log_Test->Save_Memo_To(QString::fromStdString(existing)));
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Caption, "File name already exist");
    EXPECT_EQ(dialogs[0].Text, "This file name already exist, do you want to override it?");
    EXPECT_EQ(dialogs[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(dialogs[0].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(Read_Text(existing), "old");

    answers = {true};
    EXPECT_TRUE(Form_Log_Test->Save_Memo_To(QString::fromStdString(existing)));
    EXPECT_EQ(Read_Text(existing), Read_Text(fresh));
}

TEST_F(Log_Windows_Test, WorkerLinesNeverWaitForTheWindowThread) {
    Form_Log_Test->show();
    std::thread worker([] {
        Log_Line("from the dispatcher", Log_Colour::Red);
        Data_Log_Line_From_Worker("12:00:00:1  RX: 6");
    });
    // Joined before the window thread has run anything: the worker did not wait for it.
    worker.join();
    EXPECT_TRUE(QString::fromStdString(Read_Log_Lines(Log_File_Name)->back())
                    .endsWith("from the dispatcher"))
        << "in the file at once";
    ASSERT_TRUE(Process_Events_Until([&] {
        return form->RichEdit_Log->toPlainText().endsWith("  from the dispatcher") &&
               Form_Log_Test->Memo_Log_Test->toPlainText() == "12:00:00:1  RX: 6";
    }));
}

TEST_F(Log_Windows_Test, WindowShowsEveryThreadsLinesInTheFilesOrder) {
    Form_Log->show();
    Log_Line("first, on the window thread");
    std::thread worker([] {
        for (int i = 0; i < 50; ++i)
            Log_Line("worker " + QString::number(i));
    });
    worker.join();
    Log_Line("last, on the window thread");
    // The window thread's own line brings the worker's queued lines in before it.
    const QString file = File_As_Memo(Log_File_Name);
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), file);
    EXPECT_EQ(file.count('\n'), 51);
    QStringList box = form->RichEdit_Log->toPlainText().split('\n');
    std::reverse(box.begin(), box.end()); // the box shows the newest first
    EXPECT_EQ(box.join('\n'), file);
}

TEST_F(Log_Windows_Test, OverflowShowsOneLineWithTheCountAndTheFileKeepsAll) {
    constexpr int Lines = 10050; // the queue holds 10000
    std::thread worker([] {
        for (int i = 0; i < Lines; ++i)
            Log_Line("worker " + QString::number(i));
    });
    worker.join();
    EXPECT_EQ(Read_Log_Lines(Log_File_Name)->size(), size_t(Lines));
    const QString notice = "50 log lines were not shown here; the log file has them all.";
    ASSERT_TRUE(Process_Events_Until(
        [&] { return form->RichEdit_Log->toPlainText().section('\n', 0, 0).endsWith(notice); }));
    const QStringList box = form->RichEdit_Log->toPlainText().split('\n');
    EXPECT_TRUE(box[1].endsWith("  worker 9999")) << box[1].toStdString();
    EXPECT_EQ(box.filter("were not shown here").size(), 1);
}

namespace {

// The memo's lines that are drawn in red.
QStringList Red_Lines_Of(const QPlainTextEdit* memo) {
    QStringList red;
    for (QTextBlock block = memo->document()->firstBlock(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::NextCharacter);
        if (cursor.charFormat().foreground().color() == QColor(Qt::red)) red << block.text();
    }
    return red;
}

} // namespace

TEST_F(Log_Windows_Test, RedLinesCountUntilTheSystemLogIsSeen) {
    Log_Line("a notice");
    Log_Line("first error", Log_Colour::Red);
    Log_Line("second error", Log_Colour::Red);
    EXPECT_EQ(form->Unseen_Errors(), 2);
    EXPECT_EQ(form->ViewSystemLogs1->text(), "&System Log (2)");

    form->ViewSystemLogs1->trigger();
    EXPECT_TRUE(Form_Log->isVisible());
    EXPECT_EQ(form->Unseen_Errors(), 0);
    EXPECT_EQ(form->ViewSystemLogs1->text(), "&System Log");
    Log_Line("seen as it comes", Log_Colour::Red);
    EXPECT_EQ(form->Unseen_Errors(), 0) << "the window shows it";

    Form_Log->hide();
    Log_Line("while closed", Log_Colour::Red);
    EXPECT_EQ(form->Unseen_Errors(), 1);
    Form_Log->show();
    EXPECT_EQ(form->Unseen_Errors(), 0);
    EXPECT_EQ(form->ViewSystemLogs1->text(), "&System Log");
}

TEST_F(Log_Windows_Test, FilterShowsErrorsOrATextAndLosesNoLine) {
    Log_Line("port 7777 is open");
    Log_Line("while closed: error one", Log_Colour::Red);
    Form_Log->show();
    Log_Line("while open: error two", Log_Colour::Red);
    Log_Line("Connection from IP: 127.0.0.1, port: 5000");
    const QString everything = File_As_Memo(Log_File_Name);
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), everything);
    QStringList red = Red_Lines_Of(Form_Log->Memo_Log);
    ASSERT_EQ(red.size(), 2) << red.join('|').toStdString();
    EXPECT_TRUE(red[0].endsWith("error one")) << "logged before the window opened";
    EXPECT_TRUE(red[1].endsWith("error two"));

    Form_Log->CheckBox_Errors_Only->setChecked(true);
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), red.join('\n'));
    Log_Line("a notice while filtered");
    Log_Line("error three", Log_Colour::Red);
    EXPECT_EQ(Form_Log->Memo_Log->blockCount(), 3);
    EXPECT_TRUE(Form_Log->Memo_Log->document()->lastBlock().text().endsWith("error three"));

    Form_Log->Edit_Filter->setText("THREE");
    EXPECT_EQ(Form_Log->Memo_Log->blockCount(), 1) << "case does not matter";
    Form_Log->CheckBox_Errors_Only->setChecked(false);
    Form_Log->Edit_Filter->setText("127.0.0.1");
    EXPECT_TRUE(Form_Log->Memo_Log->toPlainText().endsWith("127.0.0.1, port: 5000"));
    EXPECT_EQ(Form_Log->Memo_Log->blockCount(), 1);

    Form_Log->Edit_Filter->clear();
    EXPECT_EQ(Form_Log->Memo_Log->toPlainText(), File_As_Memo(Log_File_Name))
        << "every line is back, those logged while filtered too";
    EXPECT_EQ(Red_Lines_Of(Form_Log->Memo_Log).size(), 3);
}
