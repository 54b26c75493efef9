// One client of the long mixed run: links the device through the driver library (loaded by path,
// bound by name, as applications do), does one operation and compares what a successful one
// delivered with the fault-free answer recorded before the run.
//   soak_client LIBRARY OPERATION record FILE   writes the answer into FILE (exit 0, or 1)
//   soak_client LIBRARY OPERATION check FILE    exit 0: succeeded, equal to FILE; 1: failed
//                                               (refused, a fault); 3: succeeded with an answer
//                                               other than FILE's, which must never happen
// OPERATION: status (the model in the ability record), nvram (the 2048 NVRAM bytes), panel (the
// LCD information record).
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using NoArguments = unsigned char (*)();
using OneRecord = unsigned char (*)(void*);
using ReadNvram = unsigned char (*)(std::uint8_t*, std::uint32_t);

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kWrongAnswer = 3;
constexpr std::size_t kAbilityExLength = 142;
constexpr std::size_t kModelOffset = 12;
constexpr std::size_t kModelLength = 20;
constexpr std::uint32_t kNvramLength = 2048;
constexpr std::size_t kLcdInformationLength = 8;

void* library = nullptr;

template <typename Function>
Function bind(const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        std::fprintf(stderr, "soak_client: %s not exported\n", name);
        std::exit(kUsage);
    }
    Function function;
    std::memcpy(&function, &address, sizeof function);
    return function;
}

// The operation's answer; nothing when the device or the driver refused it.
bool answer(const std::string& operation, std::vector<std::uint8_t>& bytes) {
    if (operation == "status") {
        std::vector<std::uint8_t> record(kAbilityExLength + 2, 0);
        if (bind<OneRecord>("GetScannerAbilityEx")(record.data()) != 1) {
            return false;
        }
        bytes.assign(record.begin() + kModelOffset, record.begin() + kModelOffset + kModelLength);
        return true;
    }
    if (operation == "nvram") {
        bytes.assign(kNvramLength, 0);
        return bind<ReadNvram>("ReadNVRAM")(bytes.data(), kNvramLength) == 1;
    }
    if (operation == "panel") {
        bytes.assign(kLcdInformationLength, 0);
        return bind<OneRecord>("ReadLcdInformation")(bytes.data()) == 1;
    }
    std::fprintf(stderr, "soak_client: unknown operation %s\n", operation.c_str());
    std::exit(kUsage);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::strcmp(argv[3], "record") != 0 && std::strcmp(argv[3], "check") != 0)) {
        std::fprintf(stderr, "usage: soak_client LIBRARY status|nvram|panel record|check FILE\n");
        return kUsage;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "soak_client: %s\n", dlerror());
        return kUsage;
    }
    const std::string operation = argv[2];
    const bool record = std::strcmp(argv[3], "record") == 0;
    const std::string file = argv[4];

    std::vector<std::uint8_t> bytes;
    bool done = bind<NoArguments>("InitializeDriver")() == 1 &&
                bind<NoArguments>("InitializeScanner")() == 1 && answer(operation, bytes);
    bind<NoArguments>("TerminateDriver")();
    if (!done) {
        std::printf("%s failed\n", operation.c_str());
        return kFailed;
    }
    if (record) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::printf("%s recorded\n", operation.c_str());
        return 0;
    }
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)), {});
    if (bytes != expected) {
        std::printf("%s answered %zu bytes other than the fault-free answer\n", operation.c_str(),
                    bytes.size());
        return kWrongAnswer;
    }
    std::printf("%s ok\n", operation.c_str());
    return 0;
}
