// Turns a fuzzer's byte string into records and scalars, each record in its own exact-size heap block.
#ifndef TARNEK_FUZZ_FUZZ_INPUT_H
#define TARNEK_FUZZ_FUZZ_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace tarnek::fuzz {

// A running digest of everything that the calls leave behind: every record as it is after the call and
// every result. A replay prints it, so that two architectures can be shown to agree bit for bit.
uint64_t &digest();

inline void fold(const void *p, size_t n)
{
    const auto *bytes = static_cast<const uint8_t *>(p);
    uint64_t d = digest();
    for (size_t i = 0; i < n; ++i) {
        d = (d ^ bytes[i]) * 1099511628211ull;  // FNV-1a
    }
    digest() = d;
}

// Folds a call's result into the digest and hands it on.
template <typename T>
T keep(T value)
{
    fold(&value, sizeof value);
    return value;
}

// Reads the input front to back; once it is used up every further byte reads as 0, so that any
// prefix of a seed is still a complete call.
class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    void bytes(void *dst, size_t n)
    {
        const size_t take = n < remaining() ? n : remaining();
        if (take > 0) {
            std::memcpy(dst, data_ + pos_, take);
        }
        std::memset(static_cast<uint8_t *>(dst) + take, 0, n - take);
        pos_ += take;
    }

    template <typename T>
    T scalar()
    {
        static_assert(std::is_integral<T>::value, "scalars are integers");
        T value;
        bytes(&value, sizeof value);
        return value;
    }

    size_t remaining() const { return size_ - pos_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

// A heap block of exactly n bytes: AddressSanitizer reports any access one byte outside it. Its final
// contents go into the digest.
class HeapBytes {
public:
    explicit HeapBytes(size_t n) : n_(n), p_(static_cast<uint8_t *>(std::malloc(n == 0 ? 1 : n))) {}
    HeapBytes(const HeapBytes &) = delete;
    HeapBytes &operator=(const HeapBytes &) = delete;
    ~HeapBytes()
    {
        fold(p_, n_);
        std::free(p_);
    }

    uint8_t *data() { return p_; }
    const uint8_t *data() const { return p_; }
    size_t size() const { return n_; }

private:
    size_t n_;
    uint8_t *p_;
};

// One record filled from the input, alone in its heap block.
template <typename T>
class Record {
    static_assert(std::is_trivially_copyable<T>::value, "records are plain bytes");

public:
    explicit Record(FuzzInput &in) : block_(sizeof(T)) { in.bytes(block_.data(), sizeof(T)); }

    T *get() { return reinterpret_cast<T *>(block_.data()); }
    T *operator->() { return get(); }
    const uint8_t *bytes() const { return block_.data(); }

private:
    HeapBytes block_;
};

// A copy of a read-only argument taken before the call; check() stops the run if the call changed it.
class Unchanged {
public:
    Unchanged(const void *p, size_t n)
        : p_(p), copy_(static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n)
    {
    }

    void check() const
    {
        if (std::memcmp(p_, copy_.data(), copy_.size()) != 0) {
            std::abort();
        }
    }

    const void *where() const { return p_; }
    const std::vector<uint8_t> &copy() const { return copy_; }

private:
    const void *p_;
    std::vector<uint8_t> copy_;
};

template <typename T>
Unchanged unchanged(Record<T> &r)
{
    return Unchanged(r.get(), sizeof(T));
}

// Like Unchanged, for a record of which the call may write the bytes at the listed offsets only.
class UnchangedExcept {
public:
    UnchangedExcept(const void *p, size_t n, std::initializer_list<size_t> writable)
        : before_(p, n), writable_(writable)
    {
    }

    void check() const
    {
        const auto *now = static_cast<const uint8_t *>(before_.where());
        const std::vector<uint8_t> &was = before_.copy();
        for (size_t i = 0; i < was.size(); ++i) {
            if (now[i] != was[i] && std::find(writable_.begin(), writable_.end(), i) == writable_.end()) {
                std::abort();
            }
        }
    }

private:
    Unchanged before_;
    std::vector<size_t> writable_;
};

// The number of entry points of a target, and the one a leading selector byte picks.
inline unsigned pick(FuzzInput &in, unsigned count) { return in.scalar<uint8_t>() % count; }

}  // namespace tarnek::fuzz

#endif
