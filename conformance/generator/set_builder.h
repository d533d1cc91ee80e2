// Builds a conformance set: each vector's input is laid out here, its expected output is what the
// library under the generator gives for it, and a check on that output makes sure that the vector
// covers what its description says.
#ifndef TARNEK_CONFORMANCE_GENERATOR_SET_BUILDER_H
#define TARNEK_CONFORMANCE_GENERATOR_SET_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "conformance/calls.h"
#include "conformance/vector_set.h"

namespace tarnek::conformance::generator {

// The arguments of one call, in order, each with its size so that the builder can hold it against the
// export's table entry.
class Args {
public:
    Args &u8(uint8_t v) { return scalar(v, 1); }
    Args &i8(int8_t v) { return scalar(static_cast<uint8_t>(v), 1); }
    Args &u16(uint16_t v) { return scalar(v, 2); }
    Args &i16(int16_t v) { return scalar(static_cast<uint16_t>(v), 2); }
    Args &u32(uint32_t v) { return scalar(v, 4); }
    Args &i32(int32_t v) { return scalar(static_cast<uint32_t>(v), 4); }
    Args &u64(uint64_t v) { return scalar(v, 8); }

    template <typename T>
    Args &rec(const T &record)
    {
        static_assert(std::is_trivially_copyable<T>::value, "records are plain bytes");
        return bytes(&record, sizeof record);
    }
    Args &bytes(const void *data, std::size_t size);

    const std::vector<uint8_t> &data() const { return data_; }
    const std::vector<std::size_t> &sizes() const { return sizes_; }

private:
    Args &scalar(uint64_t value, std::size_t width);

    std::vector<uint8_t> data_;
    std::vector<std::size_t> sizes_;
};

// The output of a call, read back by its parts.
class Output {
public:
    Output(const CallEntry &call, std::vector<uint8_t> bytes) : call_(&call), bytes_(std::move(bytes)) {}

    int64_t result() const;            // sign-extended from the result's width
    uint64_t unsigned_result() const;  // zero-extended
    template <typename T>
    T record(const char *arg_name) const
    {
        T value;
        std::memcpy(static_cast<void *>(&value), part(arg_name, sizeof value), sizeof value);
        return value;
    }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    const uint8_t *part(const char *arg_name, std::size_t size) const;

    const CallEntry *call_;
    std::vector<uint8_t> bytes_;
};

class ServiceUnderDouble;

class SetBuilder {
public:
    explicit SetBuilder(std::string version);
    ~SetBuilder();

    // A vector of a call of the export; returns what the call left.
    Output call(const char *export_name, const std::string &what, const Args &args);
    // A vector of a request datagram through the service; returns the reply (port field 0).
    std::vector<uint8_t> request(const std::string &what, const std::vector<uint8_t> &datagram);
    // The vector of the service's ping.
    std::vector<uint8_t> ping(const std::string &what);

    // Stops the service and hands over the set.
    VectorSet finish();

private:
    void add(const std::string &call, const std::string &what, std::vector<uint8_t> input,
             std::vector<uint8_t> output);
    ServiceUnderDouble &service();

    VectorSet set_;
    std::unique_ptr<ServiceUnderDouble> service_;
};

// Stops the generator when a vector does not show what it was made for.
void expect(bool condition, const std::string &what);

}  // namespace tarnek::conformance::generator

#endif
