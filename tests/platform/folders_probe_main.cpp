// Test program: records its own folder, as the platform layer sees it, in the file named by its
// argument.
#include <fstream>

#include "platform/folders.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    mfp::platform::setExecutablePathFromArgv0(argv[0]);
    std::ofstream(argv[1]) << mfp::platform::executableDirectory();
    return 0;
}
