#include <csignal>

#include "driver/driver.h"

int main(int argc, char** argv) {
    // Past a file size limit ("ulimit -f") a write should fail and be reported like a full
    // disk, not kill the process halfway through a file.
    signal(SIGXFSZ, SIG_IGN);
    return ZendraMain(argc, argv);
}
