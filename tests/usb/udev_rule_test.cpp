// The udev rule generated for real devices: it names every supported device, and only with
// access for the owner and the group "scanner".
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "driver/transport/supported_devices.h"
#include "mfp/build_config.h"

namespace {

using Pair = std::pair<unsigned, unsigned>;

struct Rule {
    std::set<Pair> devices;
    std::vector<std::string> assignments;  // every MODE= and GROUP= of the file, in order
};

Rule readRule() {
    Rule rule;
    std::ifstream file(MFP_UDEV_RULE_FILE);
    EXPECT_TRUE(file) << "cannot read " << MFP_UDEV_RULE_FILE;
    const std::regex device(
        R"re(ATTR\{idVendor\}=="([0-9a-f]{4})", ATTR\{idProduct\}=="([0-9a-f]{4})")re");
    const std::regex assignment(R"re((MODE|GROUP)=+"([^"]*)")re");
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::smatch match;
        if (std::regex_search(line, match, device)) {
            rule.devices.insert(
                {std::stoul(match[1], nullptr, 16), std::stoul(match[2], nullptr, 16)});
        }
        for (auto it = std::sregex_iterator(line.begin(), line.end(), assignment);
             it != std::sregex_iterator(); ++it) {
            rule.assignments.push_back((*it)[1].str() + "=" + (*it)[2].str());
        }
    }
    return rule;
}

TEST(UdevRule, NamesEverySupportedDeviceAndTheSettingsLibrarysModelWithoutFax) {
    std::set<Pair> expected;
    for (const auto& device : lumascan::SupportedDevices()) {
        expected.insert({device.vendorId, device.productId});
    }
    expected.insert({mfp::build::kVendorIdV5, 0x0335});
    EXPECT_EQ(readRule().devices, expected);
}

TEST(UdevRule, GivesReadAndWriteToTheScannerGroupAndNothingToOthers) {
    const Rule rule = readRule();
    ASSERT_FALSE(rule.assignments.empty());
    for (const auto& assignment : rule.assignments) {
        EXPECT_TRUE(assignment == "MODE=0660" || assignment == "GROUP=scanner") << assignment;
    }
}

}  // namespace
