/*
 * Runs the message functions with stdout captured and compares the console text with the content
 * of a real log file. The fixture resets the global message state around each test, because
 * verbose, quiet and logging would otherwise carry over from one to the next. Tests that need a
 * log call CreateLogFile themselves, since the reset state has logging off.
 */
#include "0_common/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "testsupport/testsupport.h"

namespace {

const char kBanner[] = "************ ERROR ************\n";

class MessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMessageState();
        dir = MakeTempDir("messages");
        log = dir + "/run.log";
    }
    void TearDown() override { ResetMessageState(); }

    // Returns just what f printed to stdout; the log has to be read separately with ReadFileText.
    template <typename F>
    static std::string Console(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    std::string dir, log;
};

TEST_F(MessagesTest, LogKeepsTheBannerAndTheErrorText) {
    CreateLogFile(log.c_str());
    ASSERT_TRUE(messageState.logging);
    // Written before the failure, this line shows that the fatal error appends to the log instead
    // of replacing it.
    Console([] { Message("before the error %i\n", 1); });
    EXPECT_FATAL(FatalError("Couldn't open %s", "x.h1"), "^\\*+ ERROR \\*+\nCouldn't open x.h1\n$");
    EXPECT_EQ(ReadFileText(log),
              std::string("before the error 1\n") + kBanner + "Couldn't open x.h1\n");
}

// FatalError adds its own newline after the text, so a format that already ends in one gives two.
TEST_F(MessagesTest, ErrorTextEndingInANewlineLeavesAnEmptyLine) {
    EXPECT_FATAL(FatalError("Line %i is incomplete\n", 3),
                 "^\\*+ ERROR \\*+\nLine 3 is incomplete\n\n$");
}

TEST_F(MessagesTest, VerboseMessagesFollowTheFlag) {
    CreateLogFile(log.c_str());
    EXPECT_EQ(Console([] { VerboseMessage("detail %s\n", "on"); }), "detail on\n");
    // From here the detail line is missing from the log too, which is why the file ends up with
    // only "detail on" and "always".
    messageState.verbose = false;
    EXPECT_EQ(Console([] { VerboseMessage("detail %s\n", "off"); }), "");
    EXPECT_EQ(Console([] { Message("always\n"); }), "always\n");
    EXPECT_EQ(ReadFileText(log), "detail on\nalways\n");
}

// "-quiet": the console keeps warnings, reports and errors; the log still gets everything.
TEST_F(MessagesTest, QuietConsoleKeepsWarningsReportsAndErrors) {
    CreateLogFile(log.c_str());
    messageState.quiet = true;
    EXPECT_EQ(Console([] { Message("%5i planes\n", 3); }), "");
    EXPECT_EQ(Console([] { VerboseMessage("detail\n"); }), "");
    EXPECT_EQ(Console([] { Message("WARNING: texture %s not found\n", "x"); }),
              "WARNING: texture x not found\n");
    // The WARNING prefix lifts only the quiet filter; this line also needs verbose, which the
    // reset state has on.
    EXPECT_EQ(Console([] { VerboseMessage("WARNING: portal clipped away\n"); }),
              "WARNING: portal clipped away\n");
    EXPECT_EQ(Console([] { ReportMessage("faces %i\n", 9); }), "faces 9\n");
    // The log holds the lines that the console dropped, in the order they were sent.
    EXPECT_EQ(ReadFileText(log),
              "    3 planes\ndetail\nWARNING: texture x not found\n"
              "WARNING: portal clipped away\nfaces 9\n");
    EXPECT_FATAL(FatalError("Couldn't open %s", "x.h1"), "^\\*+ ERROR \\*+\nCouldn't open x.h1\n$");
}

TEST_F(MessagesTest, ProgressLinesReachTheLogUnchanged) {
    CreateLogFile(log.c_str());
    Console([] {
        Message("\rLoading:  %i", 1);
        // The width of 20 pads "light" with 15 blanks, and the carriage returns must reach the
        // file as they are.
        Message("\r%s : %20s", "classname", "light");
    });
    EXPECT_EQ(ReadFileText(log), "\rLoading:  1\rclassname :                light");
}

TEST_F(MessagesTest, CreatingTheLogTruncatesAnOldOne) {
    WriteFileText(log, "an older run\n");
    CreateLogFile(log.c_str());
    EXPECT_TRUE(messageState.logging);
    EXPECT_EQ(ReadFileText(log), "");
}

TEST_F(MessagesTest, LogInAMissingDirectoryLeavesLoggingOff) {
    // fopen creates the file but not its parent directories, so the "w" open fails here.
    const std::string missing = dir + "/no/such/run.log";
    CreateLogFile(missing.c_str());
    EXPECT_FALSE(messageState.logging);
    EXPECT_EQ(Console([] { Message("still shown\n"); }), "still shown\n");
    EXPECT_FALSE(FileExists(missing));
}

TEST_F(MessagesTest, AMessageThatCannotBeLoggedIsSkippedAndTheNextTriesAgain) {
    CreateLogFile(log.c_str());
    // Swapping the log for a directory of the same name makes the next append fail while logging
    // stays on. Once the directory is gone, "a+" creates a new file, which holds only the later
    // message.
    std::filesystem::remove(log);
    std::filesystem::create_directory(log);  // the log cannot be opened for now
    EXPECT_EQ(Console([] { Message("lost\n"); }), "lost\n");
    std::filesystem::remove(log);
    Console([] { Message("kept\n"); });
    EXPECT_EQ(ReadFileText(log), "kept\n");
}

TEST_F(MessagesTest, WallClockCountsWholeSeconds) {
    double now = WallClockSeconds();
    // A value equal to its own floor has no fraction.
    EXPECT_EQ(now, std::floor(now));
    EXPECT_GT(now, 1.6e9);
}

}  // namespace
