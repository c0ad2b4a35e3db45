#include <csignal>
#include <new>

#include "0_common/messages.h"

#include "8_driver/driver.h"

int main(int argc, char** argv) {
    // Past a file size limit ("ulimit -f") a write should fail and be reported like a full
    // disk, not kill the process halfway through a file.
    signal(SIGXFSZ, SIG_IGN);
    try {
        return ZendraMain(argc, argv);
    } catch (const std::bad_alloc&) {
        // Reported like every other fatal error, with the progress lines before it kept.
        FatalError("Out of memory: the level needs more memory than the system could give");
    }
}
