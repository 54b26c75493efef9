// Selection of the print spooler for the process.
#include "platform/printing.h"

#include <mutex>

namespace mfp::platform {
namespace {

std::mutex spoolerMutex;
std::shared_ptr<PrintSpooler> installedSpooler;

std::shared_ptr<PrintSpooler> currentSpooler() {
    std::lock_guard lock(spoolerMutex);
    if (!installedSpooler) {
        installedSpooler = makeCupsPrintSpooler();
    }
    return installedSpooler;
}

}  // namespace

std::shared_ptr<PrintSpooler> setPrintSpooler(std::shared_ptr<PrintSpooler> spooler) {
    std::lock_guard lock(spoolerMutex);
    auto previous = std::move(installedSpooler);
    installedSpooler = std::move(spooler);
    return previous;
}

std::unique_ptr<Printer> openPrinter(const std::string& name) {
    return currentSpooler()->openPrinter(name);
}

}  // namespace mfp::platform
