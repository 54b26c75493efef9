// Control commands of mfpsim that show and change the state of the command sets (the built-in
// commands of the server itself are in device_server.cpp).
#pragma once

namespace mfp::sim {

class DeviceServer;

void installControlCommands(DeviceServer& server);

}  // namespace mfp::sim
