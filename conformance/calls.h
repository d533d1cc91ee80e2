// The exported processing functions as the conformance set calls them: each export's arguments in
// order, scalars as little-endian bytes of their width and records as their bytes, so that a vector's
// input is the arguments laid end to end and its output the result followed by every record the call
// may write, as the call left it.
#ifndef TARNEK_CONFORMANCE_CALLS_H
#define TARNEK_CONFORMANCE_CALLS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnek::conformance {

enum class ArgKind : uint8_t {
    kScalar,  // passed by value
    kInput,   // a record the call only reads: it must be unchanged afterwards
    kOutput,  // a record the call may write: part of the expected output
};

struct ArgEntry {
    ArgKind kind;
    std::size_t size;       // bytes of the scalar or of the record
    const char *name;       // the parameter's name
    const char *type_name;  // the record's type, for naming its fields; null for a scalar or a plain value
};

class Frame;

struct CallEntry {
    const char *name;         // the export's name
    std::size_t result_size;  // bytes of the return value, 0 for none
    std::vector<ArgEntry> args;
    void (*invoke)(Frame &frame);

    std::size_t input_size() const;
    std::size_t output_size() const;
};

// Every export that the set can call, and the one of a name (null when there is none).
const std::vector<CallEntry> &call_table();
const CallEntry *find_call(const std::string &name);

// What a call left: its output bytes, and the read-only records that it changed nonetheless.
struct CallOutcome {
    std::vector<uint8_t> output;
    std::vector<std::string> changed_inputs;
};

// Runs the call on the argument bytes (input_size() of them), each record in a heap block of exactly its
// size, so that a sanitizer sees any access outside it.
CallOutcome run_call(const CallEntry &call, const std::vector<uint8_t> &input);

// Where an output byte lies: "result" or the output argument's name, the byte's offset in it, the part's
// size and the record's type name (null for the result and for plain values).
struct OutputPlace {
    std::string part;
    std::size_t offset;
    std::size_t size;
    const char *type_name;
};
OutputPlace output_place(const CallEntry &call, std::size_t output_offset);

// The arguments of one call as the exports receive them; the table's invokers read them.
class Frame {
public:
    Frame(const CallEntry &call, std::vector<uint64_t> scalars, std::vector<void *> records);

    uint8_t u8(std::size_t i) const { return static_cast<uint8_t>(scalar(i, 1)); }
    int8_t i8(std::size_t i) const { return static_cast<int8_t>(u8(i)); }
    uint16_t u16(std::size_t i) const { return static_cast<uint16_t>(scalar(i, 2)); }
    int16_t i16(std::size_t i) const { return static_cast<int16_t>(u16(i)); }
    uint32_t u32(std::size_t i) const { return static_cast<uint32_t>(scalar(i, 4)); }
    int32_t i32(std::size_t i) const { return static_cast<int32_t>(u32(i)); }
    uint64_t u64(std::size_t i) const { return scalar(i, 8); }

    template <typename T>
    T *rec(std::size_t i) const
    {
        return static_cast<T *>(record(i, sizeof(T)));
    }

    template <typename T>
    void result(T value)
    {
        set_result(static_cast<uint64_t>(value), sizeof(T));
    }

    const std::vector<uint8_t> &result_bytes() const { return result_; }

private:
    uint64_t scalar(std::size_t i, std::size_t width) const;
    void *record(std::size_t i, std::size_t size) const;
    void set_result(uint64_t value, std::size_t width);

    const CallEntry &call_;
    std::vector<uint64_t> scalars_;
    std::vector<void *> records_;
    std::vector<uint8_t> result_;
};

// Little-endian reading and writing of scalars, as the vectors store them.
uint64_t load_le(const uint8_t *p, std::size_t width);
void append_le(std::vector<uint8_t> &out, uint64_t value, std::size_t width);

}  // namespace tarnek::conformance

#endif
