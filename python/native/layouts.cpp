// Record layouts from offsetof, sizeof and the declared member types of the public records.
#include "layouts.h"

#include <type_traits>
#include <utility>

#include "tarnek/tarnek_driver.h"

namespace tarnek::python {
namespace {

// The name of a record type that another record holds; one specialisation per record of the headers.
template <typename T>
struct RecordName;

// First of three passes over record_members.inc: only record lines expand here, so every listed
// record has its RecordName before build_layouts needs one. The macros are undefined after each
// pass so that the next can give them another meaning.
#define TARNEK_LAYOUT_RECORD(record, purpose)            \
    template <>                                          \
    struct RecordName<record> {                          \
        static constexpr const char *value = #record;    \
    };
#define TARNEK_LAYOUT_MEMBER(record, member, unit)
#define TARNEK_LAYOUT_CONSTANT(name)
#include "record_members.inc"
#undef TARNEK_LAYOUT_RECORD
#undef TARNEK_LAYOUT_MEMBER
#undef TARNEK_LAYOUT_CONSTANT

template <typename Member, std::size_t... Dims>
std::vector<std::size_t> extents(std::index_sequence<Dims...>)
{
    // One extent per dimension: a member declared as T[4][8] gives {4, 8}. A plain member has rank
    // 0, so the pack is empty and so is the vector.
    return {std::extent_v<Member, Dims>...};
}

// A member of declared type Member: integer or record element, and its array extents.
template <typename Member>
FieldLayout describe(const char *name, std::size_t offset, const char *unit)
{
    using Element = std::remove_all_extents_t<Member>;
    // Starts out as a record with no name, and the branches below correct the kind or fill in the
    // name. The size is that of one element, not of the whole array.
    FieldLayout field{name, offset, 'r', sizeof(Element),
                      extents<Member>(std::make_index_sequence<std::rank_v<Member>>{}), "", unit};
    if constexpr (std::is_integral_v<Element>) {
        field.kind = std::is_signed_v<Element> ? 'i' : 'u';
    } else {
        // An enum, pointer or floating-point member stops the build here. A record type that the
        // list lacks also fails to compile, as RecordName has no general definition.
        static_assert(std::is_class_v<Element> && std::is_standard_layout_v<Element>,
                      "a record member is an integer or a record");
        field.record = RecordName<Element>::value;
    }
    return field;
}

std::vector<RecordLayout> build_layouts()
{
    std::vector<RecordLayout> out;
// Second pass: a record line opens an entry and each member line appends to the last one, so in
// the list members must follow their own record.
#define TARNEK_LAYOUT_RECORD(record, purpose) out.push_back({#record, purpose, sizeof(record), {}});
#define TARNEK_LAYOUT_MEMBER(record, member, unit) \
    out.back().fields.push_back(describe<decltype(record::member)>(#member, offsetof(record, member), unit));
#define TARNEK_LAYOUT_CONSTANT(name)
#include "record_members.inc"
#undef TARNEK_LAYOUT_RECORD
#undef TARNEK_LAYOUT_MEMBER
#undef TARNEK_LAYOUT_CONSTANT
    return out;
}

std::vector<Constant> build_constants()
{
    std::vector<Constant> out;
#define TARNEK_LAYOUT_RECORD(record, purpose)
#define TARNEK_LAYOUT_MEMBER(record, member, unit)
// Third pass: only constant lines expand, each widened to a signed 64-bit value.
#define TARNEK_LAYOUT_CONSTANT(name) out.push_back({#name, static_cast<std::int64_t>(name)});
#include "record_members.inc"
#undef TARNEK_LAYOUT_RECORD
#undef TARNEK_LAYOUT_MEMBER
#undef TARNEK_LAYOUT_CONSTANT
    return out;
}

}  // namespace

const std::vector<RecordLayout> &record_layouts()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the language makes this initialisation safe between threads.
    static const std::vector<RecordLayout> layouts = build_layouts();
    return layouts;
}

const std::vector<Constant> &header_constants()
{
    static const std::vector<Constant> constants = build_constants();
    return constants;
}

}  // namespace tarnek::python
