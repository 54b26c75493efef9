// The report's second part: whole A4 pages from the simulated device, served by mfpsim as a
// process of its own, and the processor time each party spends on a page: the driver (this
// program reading the page through the driver library's exports), the simulator, and a client
// (scanimage reading it through the SANE backend), beside scanimage reading the same number of
// bytes from SANE's own test backend, and a memcpy of the page.
#pragma once

#include <string>

namespace mfp::bench {

// `programFolder` holds mfpsim; `backendFolder` the SANE backend (none: the client and the test
// backend are left out). Returns the table, or why it could not be made.
std::string pageRatios(int rounds, const std::string& programFolder,
                       const std::string& backendFolder);

}  // namespace mfp::bench
