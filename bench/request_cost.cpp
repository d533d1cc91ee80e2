// Replays requests through the running service one at a time, for callgrind to count the service
// thread's instructions per request (scripts/callgrind.sh). Before each request the counters are zeroed;
// after its reply, once the service thread is back in its wait, they are dumped under the request's label.
// Every request is sent once before the counting starts, so that no count holds lazy binding.
//   tarnek_request_cost [--realistic] [DATAGRAM_FILE_OR_DIR...]
// --realistic replays variants of every realistic request (target distance, ambient light, reflectance,
// direction), labelled "realistic|<kind>|<variant>"; files are labelled "corpus|<path>".
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "service_session.h"
#include "tarnek/tarnek_driver.h"
#include "tarnek/tarnek_protocol.h"

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#endif
#endif
#ifndef CALLGRIND_ZERO_STATS
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(label) (void)(label)
#endif

namespace fx = tarnek::fixtures;

namespace {

struct Labelled {
    std::string label;
    std::vector<uint8_t> datagram;
};

std::vector<Labelled> realistic_variants()
{
    std::vector<Labelled> out;
    for (uint8_t gen : {uint8_t{2}, uint8_t{3}, uint8_t{4}}) {
        for (bool xtalk : {false, true}) {
            const std::string kind =
                std::string("process 1 generation ") + char('0' + gen) + (xtalk ? " compensation on" : " compensation off");
            for (uint32_t bin = 3; bin <= 16; bin += 1) {
                for (int32_t ambient : {10, 50, 200}) {
                    out.push_back({"realistic|" + kind + "|bin " + std::to_string(bin) + " ambient " +
                                       std::to_string(ambient),
                                   fx::histogram_request(gen, xtalk, bin, ambient).bytes()});
                }
            }
        }
    }
    out.push_back({"realistic|process 2 calibration|fixture", fx::calibration_request().bytes()});
    for (uint16_t reflectance : {5, 17, 30, 50, 88}) {
        out.push_back({"realistic|process 3 ambient DMAX|reflectance " + std::to_string(reflectance),
                       fx::ambient_dmax_request(reflectance).bytes()});
    }
    for (uint8_t direction : {0, 1}) {
        out.push_back({"realistic|process 4 dual reflectance|direction " + std::to_string(direction),
                       fx::dual_reflectance_request(direction).bytes()});
    }
    return out;
}

void add_files(const std::string &path, std::vector<Labelled> &out)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (DIR *dir = opendir(path.c_str())) {
            while (const dirent *e = readdir(dir)) {
                if (e->d_name[0] != '.') {
                    add_files(path + "/" + e->d_name, out);
                }
            }
            closedir(dir);
        }
        return;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty() && bytes.size() <= 2 * tarnek::protocol::NL_MSG_BUF_SIZE) {
        out.push_back({"corpus|" + path, std::move(bytes)});
    }
}

// Lets the service thread finish its turn (the reply, the receive that finds the socket empty, back into
// epoll_wait) before the dump; under callgrind the slowest request takes a few milliseconds.
void let_service_settle()
{
    const timespec pause{0, 30 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<Labelled> requests;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--realistic") == 0) {
            const auto variants = realistic_variants();
            requests.insert(requests.end(), variants.begin(), variants.end());
        } else {
            add_files(argv[i], requests);
        }
    }
    tarnek::kernel_double::ServiceSession session;
    if (!session.start()) {
        std::fprintf(stderr, "service initialisation failed\n");
        return 2;
    }
    // Every request once outside the measurement, so that the lazy binding of what each kind calls and
    // first touches are not counted (scripts/callgrind.sh also binds every symbol at load).
    for (const Labelled &r : requests) {
        session.send_only(r.datagram);
        let_service_settle();
        session.take_waiting_replies();
    }
    let_service_settle();
    // The first dump after a long stretch of collection still holds part of it: one dump that no count
    // reads takes it.
    CALLGRIND_ZERO_STATS;
    CALLGRIND_DUMP_STATS_AT("warm-up");
    unsigned unanswered = 0;
    for (const Labelled &r : requests) {
        CALLGRIND_ZERO_STATS;
        session.send_only(r.datagram);
        let_service_settle();
        CALLGRIND_DUMP_STATS_AT(r.label.c_str());
        unanswered += session.take_waiting_replies() > 0 ? 0 : 1;
    }
    std::printf("replayed %zu requests, %u unanswered\n", requests.size(), unanswered);
    return 0;
}
