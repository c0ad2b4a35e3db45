// Everything a run leaves in process-wide tables, so that a test or a fuzz target can run
// the program several times in one process.
#include "common/messages.h"
#include "driver/driver.h"

void ResetRunState() {
    ResetMessageState();
}
