/*
 * Formats each message once for the console and once for the log. The public functions decide only
 * whether the console gets the line, then hand their arguments to Emit, which reads the shared
 * messageState.
 */
#include "0_common/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

MessageState messageState;
static bool fatalErrorThrows = false;

void ResetMessageState() { messageState = MessageState{}; }
void SetFatalErrorThrows(bool throws) { fatalErrorThrows = throws; }

static void Emit(bool toConsole, bool toLog, const char* format, va_list args) {
    va_list copy;
    // The console vfprintf uses up args, so the log needs its own copy, taken before.
    va_copy(copy, args);
    if (toConsole) vfprintf(stdout, format, args);
    if (toLog && messageState.logging) {
        FILE* log = fopen(messageState.logFileName.c_str(), "a+");
        if (log) {
            vfprintf(log, format, copy);
            fclose(log);
        }
    }
    va_end(copy);
}

static bool ShownWhenQuiet(const char* format) {
    return strncmp(format, "WARNING", 7) == 0;
}

void Message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(!messageState.quiet || ShownWhenQuiet(format), true, format, args);
    va_end(args);
}

void ReportMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(true, true, format, args);
    va_end(args);
}

void VerboseMessage(const char* format, ...) {
    // Returning here keeps the line out of the log as well as off the console.
    if (!messageState.verbose) return;
    va_list args;
    va_start(args, format);
    Emit(!messageState.quiet || ShownWhenQuiet(format), true, format, args);
    va_end(args);
}

void FatalError(const char* format, ...) {
    ReportMessage("************ ERROR ************\n");
    va_list args;
    va_start(args, format);
    Emit(true, true, format, args);
    va_end(args);
    ReportMessage("\n");
    // A throw, unlike exit, does not flush stdout, so the text is pushed out first.
    fflush(stdout);
    if (fatalErrorThrows) throw FatalErrorExit{};
    exit(1);
}

void CreateLogFile(const char* path) {
    messageState.logFileName = path;
    FILE* log = fopen(path, "w");
    // Returning early leaves the logging flag as it was.
    if (!log) return;
    fclose(log);
    messageState.logging = true;
}

double WallClockSeconds() { return (double)time(nullptr); }
