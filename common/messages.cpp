/*
 * Sends formatted messages to standard output and, once a log file has been created, to that log
 * as well. The printing functions pass through Emit, which opens and closes the log for each
 * message, so the text is in the file even if the program stops right after. FatalError doesn't
 * return.
 */
#include "common/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

MessageState messageState;
// Kept outside MessageState, so ResetMessageState leaves it as set.
static bool fatalErrorThrows = false;

void ResetMessageState() { messageState = MessageState{}; }
void SetFatalErrorThrows(bool throws) { fatalErrorThrows = throws; }

static void Emit(const char* format, va_list args) {
    va_list copy;
    // vfprintf uses up args, so the log needs its own copy.
    va_copy(copy, args);
    vfprintf(stdout, format, args);
    if (messageState.logging) {
        FILE* log = fopen(messageState.logFileName.c_str(), "a+");
        if (log) {
            vfprintf(log, format, copy);
            fclose(log);
        }
    }
    va_end(copy);
}

void Message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(format, args);
    va_end(args);
}

void VerboseMessage(const char* format, ...) {
    if (!messageState.verbose) return;
    va_list args;
    va_start(args, format);
    Emit(format, args);
    va_end(args);
}

void FatalError(const char* format, ...) {
    Message("************ ERROR ************\n");
    va_list args;
    va_start(args, format);
    Emit(format, args);
    va_end(args);
    Message("\n");
    fflush(stdout);
    if (fatalErrorThrows) throw FatalErrorExit{};
    exit(1);
}

void CreateLogFile(const char* path) {
    messageState.logFileName = path;
    FILE* log = fopen(path, "w");
    if (!log) return;
    fclose(log);
    messageState.logging = true;
}

double WallClockSeconds() { return (double)time(nullptr); }
