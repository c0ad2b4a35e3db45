// Console and log output, fatal errors and the wall clock.
//
// Message lines always reach the console; VerboseMessage lines only while `verbose` is on.
// Both are appended to the log file when logging is on (the file is reopened for every
// message, so it is complete at any moment, also after a fatal error).
#pragma once

#include <string>

struct MessageState {
    bool verbose = true;       // switched off by the driver after the first entity
    bool logging = false;      // on only once the log file could be created
    bool quiet = false;        // "-quiet": the console gets only warnings, errors and reports
    std::string logFileName;   // the "-log" path, as typed
};
extern MessageState messageState;
void ResetMessageState();

// With `quiet` on, Message lines reach only the log, unless they are warnings (the format
// begins with "WARNING"); ReportMessage lines (the leak report, the limits summary) always
// reach the console.
void Message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void VerboseMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints the error banner, the text and a newline (console and log), then ends the process
// with exit code 1. In a fuzz build (see SetFatalErrorThrows) it throws FatalErrorExit
// instead of exiting, after printing exactly the same output.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct FatalErrorExit {
    int exitCode = 1;
};
void SetFatalErrorThrows(bool throws);

// Creates or truncates the log file; turns logging on only if that worked.
void CreateLogFile(const char* path);

// Calendar time in whole seconds.
double WallClockSeconds();
