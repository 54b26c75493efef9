// How the project's programs reach the driver: each links the driver's core (lumascan_core) and
// calls the same exports an application calls (driver/exports/exports.h), in one copy of the
// driver under its device lock; what no export offers comes from driver/exports/service_entry.h.
// A program linked this way has no library load and unload to set up the driver's process
// frame, so it holds a DriverProcess for its whole run instead.
#pragma once

#include <cstdio>

#include "driver/exports/exports.h"
#include "driver/exports/frame.h"

namespace mfp::programs {

// The driver's process frame, as loading and unloading the library set it up and end it: the
// system-wide lock opened and this process counted in.
class DriverProcess {
public:
    DriverProcess() { lumascan::AttachProcess(); }
    ~DriverProcess() { lumascan::DetachProcess(); }
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;
};

// The device lock held for a whole command, under `user`'s name, so that nothing of another
// program comes between its calls (every export of this process takes it again on top).
class DeviceHold {
public:
    explicit DeviceHold(const char* user) : user_(user) {
        held_ = lumascan::AcquireSYSControl(user_) != 0;
    }
    ~DeviceHold() {
        if (held_) {
            lumascan::ReleaseSYSControl(user_);
        }
    }
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;

    bool held() const { return held_; }

    // Why the lock was not taken, for the user: it cannot be opened at all (the driver has
    // already said why on the standard error), or another program holds it.
    static const char* refusal() {
        return lumascan::ghMutex == nullptr
                   ? "the device lock cannot be opened"
                   : "the device is busy: another program is using it (a scan or an update)";
    }

private:
    const char* user_;
    bool held_ = false;
};

}  // namespace mfp::programs
