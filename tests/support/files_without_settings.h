// Texts that a settings file could be swapped for and that hold none of its settings: a stray
// line, random bytes, another program's INI file, only the launcher's own section, the sections
// without their keys, the keys outside their sections.
#pragma once

#include <string>
#include <vector>

namespace mfp::testing {

inline std::vector<std::string> filesWithoutSettings() {
    return {
        "x\n",
        std::string("\x8f\x01\xff[\0=\x9c\n\x7fz\n", 11),
        "[Desktop Entry]\nName=Editor\nExec=editor %f\n",
        "[Launcher]\nTonerInstallMode=2\n",
        "[Common]\n[Copy]\n; Language=Danish\n",
        "Language=Danish\n[Other]\nPaperSize=A4\n",
    };
}

}  // namespace mfp::testing
