// Writes the udev rule for real devices: the template with one line per model of the family's
// table, under its vendor id. Run by the build: udev_rule TEMPLATE OUTPUT
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "common/model_table.h"

namespace {

constexpr const char* kPlaceholder = "@MFP_UDEV_DEVICE_LINES@";

std::string deviceLines() {
    std::string lines;
    for (const mfp::models::Model& model : mfp::models::modelTable()) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\", MODE=\"0660\", "
                      "GROUP=\"scanner\", TAG+=\"uaccess\"\n",
                      model.vendorId, model.productId);
        lines += line;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: udev_rule TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    std::stringstream text;
    text << input.rdbuf();
    std::string rule = text.str();
    const std::size_t at = rule.find(kPlaceholder);
    if (!input || at == std::string::npos) {
        std::fprintf(stderr, "udev_rule: %s holds no %s\n", argv[1], kPlaceholder);
        return 1;
    }
    rule.replace(at, std::string(kPlaceholder).size(), deviceLines());
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << rule;
    output.close();
    if (!output) {
        std::fprintf(stderr, "udev_rule: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
