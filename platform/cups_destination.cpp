// Finding a CUPS destination by name, and what it says about its defaults.
#include "platform/cups_destination.h"

namespace mfp::platform {
namespace {

// Two passes over the list: queue names in the first, printer-info descriptions in the second, so
// a queue named `name` wins over another queue whose description is `name`.
const cups_dest_t* findDest(const cups_dest_t* dests, int count, const std::string& name) {
    // The queue name first, then the description; instances are the user's variants of a queue.
    for (const char* option : {static_cast<const char*>(nullptr), "printer-info"}) {
        for (int i = 0; i < count; ++i) {
            const cups_dest_t& dest = dests[i];
            if (dest.instance != nullptr) {
                // Skipped so that the base queue entry is returned, not a variant with its own
                // options.
                continue;
            }
            const char* value = option == nullptr
                                    ? dest.name
                                    : cupsGetOption(option, dest.num_options, dest.options);
            if (value != nullptr && name == value) {
                return &dest;
            }
        }
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<CupsDestination> CupsDestination::open(const std::string& name) {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cups_dest_t* copy = nullptr;
    if (const cups_dest_t* found = findDest(dests, count, name)) {
        // The match points into `dests`, which is freed next, so it is copied first.
        cupsCopyDest(const_cast<cups_dest_t*>(found), 0, &copy);
    }
    cupsFreeDests(count, dests);
    if (copy == nullptr) {
        return nullptr;
    }
    // The destination's capabilities and defaults, needed by defaultText and defaultMedia; without
    // them no object is made and the copy is freed.
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, copy);
    if (info == nullptr) {
        cupsFreeDests(1, copy);
        return nullptr;
    }
    return std::make_shared<CupsDestination>(copy, info);
}

// The object owns both the copied destination and its info, and frees them together.
CupsDestination::~CupsDestination() {
    cupsFreeDestInfo(info_);
    cupsFreeDests(1, dest_);
}

std::optional<std::string> CupsDestination::defaultText(const char* option) const {
    // Options set on the destination itself come before the default the printer reports.
    if (const char* value = cupsGetOption(option, dest_->num_options, dest_->options)) {
        return value;
    }
    ipp_attribute_t* attribute = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest_, info_, option);
    if (attribute == nullptr) {
        return std::nullopt;
    }
    if (ippGetValueTag(attribute) == IPP_TAG_INTEGER) {
        // Integer defaults become decimal text, e.g. a copies default of 1 gives "1"; a value that
        // is neither integer nor string gives nothing.
        return std::to_string(ippGetInteger(attribute, 0));
    }
    if (const char* value = ippGetString(attribute, 0, nullptr)) {
        return value;
    }
    return std::nullopt;
}

std::optional<cups_size_t> CupsDestination::defaultMedia() const {
    cups_size_t size{};
    if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest_, info_, CUPS_MEDIA_FLAGS_DEFAULT, &size) &&
        size.width > 0 && size.length > 0) {
        return size;
    }
    return std::nullopt;
}

std::string CupsDestination::printerUri() const {
    if (const char* uri =
            cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options)) {
        return uri;
    }
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", dest_->name);
    return uri;
}

}  // namespace mfp::platform
