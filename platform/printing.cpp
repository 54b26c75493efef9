// Selection of the print spooler for the process.
#include "platform/printing.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/folders.h"
#include "platform/thread_annotations.h"

namespace mfp::platform {
namespace {

constexpr const char* kCupsModuleName = "liborvella_cups.so";
constexpr const char* kCupsModuleFactory = "mfp_make_cups_print_spooler";

Mutex spoolerMutex;
std::shared_ptr<PrintSpooler> installedSpooler GUARDED_BY(spoolerMutex);

// Without the print system every printer is unknown: printing fails, nothing else does.
class NoPrintSpooler final : public PrintSpooler {
public:
    std::unique_ptr<Printer> openPrinter(const std::string&) override { return nullptr; }
};

// The folder of the library (or program) that holds this code, its links resolved.
std::string folderOfThisCode() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&folderOfThisCode), &info) == 0 ||
        info.dli_fname == nullptr || *info.dli_fname == '\0') {
        return executableDirectory();
    }
    char* resolved = ::realpath(info.dli_fname, nullptr);
    if (resolved == nullptr) {
        return executableDirectory();
    }
    std::string path(resolved);
    std::free(resolved);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? executableDirectory() : path.substr(0, slash);
}

// The CUPS spooler from its module beside this code (a build tree) or in the module folder
// beside it (an installation: a module without a soname does not belong in the library
// folder itself); loaded once and never unloaded, as the spooler's code lives there.
std::shared_ptr<PrintSpooler> loadCupsSpooler() {
    const std::string folder = folderOfThisCode();
    std::string path = joinPath(folder, kCupsModuleName);
    if (::access(path.c_str(), F_OK) != 0) {
        path = joinPath(joinPath(folder, MFP_CUPS_MODULE_FOLDER), kCupsModuleName);
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        return std::make_shared<NoPrintSpooler>();
    }
    using Factory = void* (*)();
    auto factory = reinterpret_cast<Factory>(::dlsym(handle, kCupsModuleFactory));
    if (factory == nullptr) {
        return std::make_shared<NoPrintSpooler>();
    }
    auto* holder = static_cast<std::shared_ptr<PrintSpooler>*>(factory());
    std::shared_ptr<PrintSpooler> spooler = std::move(*holder);
    delete holder;
    return spooler ? spooler : std::make_shared<NoPrintSpooler>();
}

std::shared_ptr<PrintSpooler> currentSpooler() {
    MutexLock lock(spoolerMutex);
    if (!installedSpooler) {
        installedSpooler = loadCupsSpooler();
    }
    return installedSpooler;
}

}  // namespace

std::shared_ptr<PrintSpooler> setPrintSpooler(std::shared_ptr<PrintSpooler> spooler) {
    MutexLock lock(spoolerMutex);
    auto previous = std::move(installedSpooler);
    installedSpooler = std::move(spooler);
    return previous;
}

std::unique_ptr<Printer> openPrinter(const std::string& name) {
    return currentSpooler()->openPrinter(name);
}

}  // namespace mfp::platform
