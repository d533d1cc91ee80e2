// Requests of the histogram processing driver as the records of one direct call: built, read and written.
#ifndef TARNEK_BENCH_PROCESS_REQUESTS_H
#define TARNEK_BENCH_PROCESS_REQUESTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "tarnek/tarnek_driver.h"

namespace tarnek::bench {

// The six records of one call of TARNEK_hist_process_data, in the order of its arguments. As bytes they
// are laid out as the driver input of the xtalk_driver fuzz target: a selector byte 0, then the records
// back to back, so that a file of either is a file of the other.
struct ProcessRequest {
    TARNEK_dmax_calibration_data dmax_cal;
    TARNEK_dmax_config dmax_cfg;
    TARNEK_post_process_config config;
    TARNEK_histogram_bin_data hist;
    TARNEK_xtalk_argument xtalk;
    TARNEK_range_results results;
};

struct LabelledRequest {
    std::string label;
    ProcessRequest request;
};

// One call on a copy of the request (the driver changes some of its records in place); returns the status.
int8_t process(const ProcessRequest &request);

// The realistic request of a generation: one target at about bin 10 over an ambient level of 50.
ProcessRequest realistic_request(uint8_t generation, bool xtalk, uint32_t target_bin = 10, int32_t ambient = 50);

// The realistic requests: generations 2 to 4, with and without compensation, the target at bins 3 to 16
// under ambient levels 10, 50 and 200 (42 a kind), labelled "realistic|<kind>|<variant>".
std::vector<LabelledRequest> realistic_requests();
// The label of the kind the bound is stated against: generation 3 with compensation.
extern const char *const kReferenceKind;

// Requests built to make the driver's loops as long as the fields allow, labelled "constructed|<what>".
std::vector<LabelledRequest> constructed_requests();

// A request from a file: a driver input of the xtalk_driver fuzz target (selector byte 0 modulo 7), or a
// process-1 datagram of the message fuzz target (records decoded from their slots, missing bytes zero).
// False for any other file.
bool read_request(const std::string &path, ProcessRequest &request);
// Every request read_request takes from a file or the files of a folder, labelled "<prefix>|<path>".
void add_requests_from(const std::string &path, const std::string &prefix, std::vector<LabelledRequest> &out);
// Writes the request as a driver input of the xtalk_driver fuzz target.
bool write_request(const std::string &path, const ProcessRequest &request);

// A field of a record of the request, by name, byte offset in ProcessRequest and width.
struct RequestField {
    const char *name;
    uint32_t offset;
    uint32_t width;
};
// The fields a search may change: every field the processing reads, bins and group codes one by one.
const std::vector<RequestField> &request_fields();
uint64_t field_value(const ProcessRequest &request, const RequestField &field);
void set_field(ProcessRequest &request, const RequestField &field, uint64_t value);

}  // namespace tarnek::bench

#endif
