// The udev rule generated for real devices: it names every supported device, and only with
// access for the owner, the group "scanner" and (through the tag uaccess) the user logged in
// at the seat.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>

#include "common/model_table.h"
#include "driver/transport/supported_devices.h"
#include "mfp/build_config.h"
#include "platform/device_file_usb.h"

namespace {

using Pair = std::pair<unsigned, unsigned>;

struct Rule {
    std::set<Pair> devices;
    std::vector<std::string> assignments;  // every MODE= and GROUP= of the file, in order
    std::vector<std::string> deviceLines;   // the lines that name a device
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
            rule.deviceLines.push_back(line);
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

// Every device a deliverable talks to: those the driver's channel finds and those of the
// settings channel (the model without fax is the settings library's only).
TEST(UdevRule, NamesEveryDeviceTheDriverOrTheSettingsLibraryUses) {
    std::set<Pair> expected;
    for (const mfp::models::Model& model : mfp::models::modelTable()) {
        if (lumascan::IsSupportedDevice(model.vendorId, model.productId) ||
            model.settings != mfp::models::SettingsChannel::None) {
            expected.insert({model.vendorId, model.productId});
        }
    }
    EXPECT_EQ(expected.size(), mfp::models::modelTable().size()) << "a model nobody uses";
    EXPECT_TRUE(expected.contains({mfp::build::kVendorIdV5, 0x0335}));
    EXPECT_EQ(readRule().devices, expected);
}

TEST(UdevRule, GivesReadAndWriteToTheScannerGroupAndNothingToOthers) {
    const Rule rule = readRule();
    ASSERT_FALSE(rule.assignments.empty());
    for (const auto& assignment : rule.assignments) {
        EXPECT_TRUE(assignment == "MODE=0660" || assignment == "GROUP=scanner") << assignment;
    }
}

// Debian's rules give the user at the seat access to devices tagged "uaccess" (an ACL set by
// the seat rules, 73-seat-late.rules, which must come after the tag): a desktop user needs no
// group. The tag is added, never assigned, so other rules' tags stay.
TEST(UdevRule, TagsEveryDeviceForTheUserAtTheSeat) {
    const Rule rule = readRule();
    ASSERT_FALSE(rule.deviceLines.empty());
    for (const auto& line : rule.deviceLines) {
        EXPECT_NE(line.find(R"(TAG+="uaccess")"), std::string::npos) << line;
        EXPECT_EQ(line.find(R"(TAG=")"), std::string::npos) << line;
    }
    const std::string file = MFP_UDEV_RULE_FILE;
    const std::string name = file.substr(file.rfind('/') + 1);
    EXPECT_LT(name, std::string("73-seat-late.rules")) << "the tag must be set before the seat rules";
}

// What a user without the permission is told names the device and both ways to the permission.
TEST(UdevRule, ThePermissionHintNamesTheDeviceAndBothWays) {
    const std::string hint = mfp::platform::usbPermissionHint(1, 5, 0xF0A5, 0x0336);
    for (const char* part : {"permission denied on USB device 001/005 (f0a5:0336). ",
                             "60-mfp-device.rules", "udevadm trigger",
                             "the user logged in at the computer's screen",
                             "sudo usermod -aG scanner $USER"}) {
        EXPECT_NE(hint.find(part), std::string::npos) << part << "\nin: " << hint;
    }
}

}  // namespace
