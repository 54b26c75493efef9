// The fixed scenario of the golden traces, run through the exports of the driver library and
// the settings library against one simulated device in this process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mfp::golden {

// The trace of the scenario with the built-in model `productId` (nullopt for a product the
// simulator does not have). `workFolder` is an empty folder for the files the scenario makes
// (the settings file, the raw calibration file); the folder variables of the platform layer
// must point into it. Installs its own device files and clock for the length of the run.
// Run it once per process: both libraries keep process-wide state (the product the settings
// library found last, the driver's shared flags) that a second model would inherit.
std::optional<std::string> scenarioTrace(std::uint16_t productId,
                                         const std::filesystem::path& workFolder);

}  // namespace mfp::golden
