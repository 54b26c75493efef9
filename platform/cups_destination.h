// A CUPS destination found by the name of the printer: its queue name or its description
// (printer-info), since queue names cannot hold spaces.
#pragma once

#include <cups/cups.h>

#include <memory>
#include <optional>
#include <string>

namespace mfp::platform {

class CupsDestination {
public:
    // Null when the scheduler that libcups reaches (CUPS_SERVER, else the system's) has no such
    // printer or does not answer.
    static std::shared_ptr<CupsDestination> open(const std::string& name);

    CupsDestination(cups_dest_t* dest, cups_dinfo_t* info) : dest_(dest), info_(info) {}
    ~CupsDestination();
    CupsDestination(const CupsDestination&) = delete;
    CupsDestination& operator=(const CupsDestination&) = delete;

    cups_dest_t* dest() const { return dest_; }
    cups_dinfo_t* info() const { return info_; }

    // The user's own setting of an option, else the printer's default for it.
    std::optional<std::string> defaultText(const char* option) const;
    // The printer's default sheet, when it tells one.
    std::optional<cups_size_t> defaultMedia() const;
    std::string printerUri() const;

private:
    cups_dest_t* dest_;
    cups_dinfo_t* info_;
};

}  // namespace mfp::platform
