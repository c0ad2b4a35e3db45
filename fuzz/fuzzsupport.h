// Shared pieces of the fuzz targets: a private scratch directory, a silent console, and
// fatal errors that end one input instead of the process.
#pragma once

#include <string>

// Throw mode on, stdout to /dev/null. Call from LLVMFuzzerInitialize.
void InitFuzzTarget();
// A directory of this process for the files an input is written to.
const std::string& ScratchDir();
void WriteScratchFile(const std::string& path, const void* data, size_t size);
std::string ReadScratchFile(const std::string& path);  // empty when missing

// Runs the statement; a FatalError inside it only ends this input. Returns true when the
// statement ran to its end, false when it stopped with a fatal error.
template <typename F>
bool RunUntilFatal(F&& statement);

// Stops the fuzzer with a finding: the output broke a promise the code makes.
[[noreturn]] void FuzzFinding(const char* what);

#include "0_common/messages.h"

template <typename F>
bool RunUntilFatal(F&& statement) {
    try {
        statement();
        return true;
    } catch (const FatalErrorExit&) {
        return false;
    }
}
