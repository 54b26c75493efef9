// liborvella_cups.so: the CUPS spooler as a module of its own, so that the print system (CUPS
// and cairo) is loaded into a process only when it prints.
#include "platform/printing.h"

// A new shared pointer to the CUPS spooler; the caller takes it over and deletes the holder.
extern "C" __attribute__((visibility("default"))) void* mfp_make_cups_print_spooler() {
    return new std::shared_ptr<mfp::platform::PrintSpooler>(mfp::platform::makeCupsPrintSpooler());
}
