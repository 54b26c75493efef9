// The SANE entry points of the lumascan backend. The driver library serves one scanner per
// process (the first supported device it finds), so the backend lists at most one device and
// opens at most one handle at a time.
#include <cstdio>
#include <memory>

#include <sane/sane.h>

#include "sane/driver_status.h"
#include "sane/identity_cache.h"
#include "sane/scanner_session.h"

#define LUMASCAN_SANE_EXPORT extern "C" __attribute__((visibility("default")))

using lumascan::sane::LinkDriver;
using lumascan::sane::ListedIdentity;
using lumascan::sane::LoadListedIdentity;
using lumascan::sane::ReportForDriverCode;
using lumascan::sane::ScannerIdentity;
using lumascan::sane::ScannerSession;
using lumascan::sane::StoreListedIdentity;
using lumascan::sane::UnlinkDriver;

namespace {

constexpr SANE_Int kBackendBuild = 1;
constexpr const char* kDeviceType = "multi-function peripheral";
// A scanner in use by another program whose name this user has never seen: listed (and
// opened) under this name.
const ListedIdentity kUnknownScanner = {"scanner", "lumascan",
                                        "scanner (in use by another program)"};

struct BackendState {
    std::unique_ptr<ScannerSession> session;
    // The device list handed to the frontend; valid until the next get_devices or exit.
    ListedIdentity listed;
    SANE_Device device{};
    const SANE_Device* deviceList[2] = {nullptr, nullptr};
};

BackendState* gState = nullptr;

ScannerSession* SessionOf(SANE_Handle handle) {
    if (gState == nullptr || handle == nullptr || handle != gState->session.get()) {
        return nullptr;
    }
    return static_cast<ScannerSession*>(handle);
}

}  // namespace

LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_init(SANE_Int* version_code,
                                                    SANE_Auth_Callback /*authorize*/) {
    if (version_code != nullptr) {
        *version_code = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, kBackendBuild);
    }
    if (gState == nullptr) {
        gState = new BackendState;
    }
    return SANE_STATUS_GOOD;
}

LUMASCAN_SANE_EXPORT void sane_lumascan_exit(void) {
    if (gState == nullptr) {
        return;
    }
    if (gState->session) {
        gState->session.reset();
        UnlinkDriver();
    }
    delete gState;
    gState = nullptr;
}

// A scanner that another program is using cannot tell its identity: it is listed under the
// name it had when this user last saw it, as SANE frontends expect a busy device to be listed.
LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_get_devices(const SANE_Device*** device_list,
                                                           SANE_Bool /*local_only*/) {
    if (gState == nullptr || device_list == nullptr) {
        return SANE_STATUS_INVAL;
    }
    bool found = false;
    if (gState->session) {
        const ScannerIdentity& identity = gState->session->Identity();
        gState->listed = {identity.name, identity.vendor, identity.model};
        found = true;
    } else {
        ScannerIdentity identity;
        std::uint8_t code = 0;
        bool present = false;
        if (LinkDriver(identity, code, &present)) {
            UnlinkDriver();
            gState->listed = {identity.name, identity.vendor, identity.model};
            StoreListedIdentity(gState->listed);
            found = true;
        } else if (present && code == lumascan::result::kDriverBusy) {
            gState->listed = LoadListedIdentity().value_or(kUnknownScanner);
            found = true;
        }
    }
    gState->deviceList[0] = nullptr;
    if (found) {
        gState->device.name = gState->listed.name.c_str();
        gState->device.vendor = gState->listed.vendor.c_str();
        gState->device.model = gState->listed.model.c_str();
        gState->device.type = kDeviceType;
        gState->deviceList[0] = &gState->device;
    }
    *device_list = gState->deviceList;
    return SANE_STATUS_GOOD;
}

LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_open(SANE_String_Const name, SANE_Handle* handle) {
    if (gState == nullptr || handle == nullptr) {
        return SANE_STATUS_INVAL;
    }
    if (gState->session) {
        // One scanner per process, and it is open already.
        std::fprintf(stderr, "lumascan: the scanner is open in this program already\n");
        return SANE_STATUS_DEVICE_BUSY;
    }
    ScannerIdentity identity;
    std::uint8_t code = 0;
    if (!LinkDriver(identity, code)) {
        const auto report = ReportForDriverCode(code);
        if (code == lumascan::result::kNoDevice) {
            return SANE_STATUS_INVAL;
        }
        std::fprintf(stderr, "lumascan: %s (driver code %u)\n", report.message,
                     static_cast<unsigned>(code));
        return report.status;
    }
    StoreListedIdentity({identity.name, identity.vendor, identity.model});
    // An empty name opens the scanner that is there; another name must be its own (or the
    // name a busy scanner of unknown identity was listed under).
    if (name != nullptr && name[0] != '\0' && identity.name != name &&
        kUnknownScanner.name != name) {
        UnlinkDriver();
        return SANE_STATUS_INVAL;
    }
    gState->session = std::make_unique<ScannerSession>(identity);
    *handle = gState->session.get();
    return SANE_STATUS_GOOD;
}

LUMASCAN_SANE_EXPORT void sane_lumascan_close(SANE_Handle handle) {
    if (SessionOf(handle) == nullptr) {
        return;
    }
    gState->session.reset();
    UnlinkDriver();
}

LUMASCAN_SANE_EXPORT const SANE_Option_Descriptor* sane_lumascan_get_option_descriptor(
    SANE_Handle handle, SANE_Int option) {
    ScannerSession* session = SessionOf(handle);
    return session != nullptr ? session->Options().Descriptor(option) : nullptr;
}

LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_control_option(SANE_Handle handle, SANE_Int option,
                                                              SANE_Action action, void* value,
                                                              SANE_Int* info) {
    ScannerSession* session = SessionOf(handle);
    if (session == nullptr) {
        return SANE_STATUS_INVAL;
    }
    if (info != nullptr) {
        *info = 0;
    }
    switch (action) {
        case SANE_ACTION_GET_VALUE:
            return session->Options().Get(option, value);
        case SANE_ACTION_SET_VALUE:
            if (session->Scanning()) {
                return SANE_STATUS_DEVICE_BUSY;
            }
            return session->Options().Set(option, value, info);
        case SANE_ACTION_SET_AUTO:
        default:
            return SANE_STATUS_INVAL;
    }
}

LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_get_parameters(SANE_Handle handle,
                                                              SANE_Parameters* parameters) {
    ScannerSession* session = SessionOf(handle);
    if (session == nullptr || parameters == nullptr) {
        return SANE_STATUS_INVAL;
    }
    return session->Parameters(*parameters);
}

LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_start(SANE_Handle handle) {
    ScannerSession* session = SessionOf(handle);
    return session != nullptr ? session->Start() : SANE_STATUS_INVAL;
}

LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_read(SANE_Handle handle, SANE_Byte* data,
                                                    SANE_Int max_length, SANE_Int* length) {
    ScannerSession* session = SessionOf(handle);
    if (session == nullptr || length == nullptr) {
        return SANE_STATUS_INVAL;
    }
    return session->Read(data, max_length, *length);
}

LUMASCAN_SANE_EXPORT void sane_lumascan_cancel(SANE_Handle handle) {
    if (ScannerSession* session = SessionOf(handle)) {
        session->Cancel();
    }
}

LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_set_io_mode(SANE_Handle handle,
                                                           SANE_Bool non_blocking) {
    ScannerSession* session = SessionOf(handle);
    return session != nullptr ? session->SetNonBlocking(non_blocking == SANE_TRUE)
                              : SANE_STATUS_INVAL;
}

LUMASCAN_SANE_EXPORT SANE_Status sane_lumascan_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    ScannerSession* session = SessionOf(handle);
    if (session == nullptr || fd == nullptr) {
        return SANE_STATUS_INVAL;
    }
    return session->SelectFd(*fd);
}
