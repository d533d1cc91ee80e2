// The datasheet pictures of a characterisation: a panel per generation and ambient level (and crosstalk
// setting), a curve per reflectance.
#ifndef TARNEK_TOOLS_CORE_PICTURES_CHARACTERISE_PICTURE_H
#define TARNEK_TOOLS_CORE_PICTURES_CHARACTERISE_PICTURE_H

#include <string>

#include "tools/core/characterise/characterise.h"

namespace tarnek::tool {

// Each picture draws one characterisation, or with `b` two of the same grid overlaid (the sides of a
// comparison: A thin with dots, B wide and pale with squares).

// Bias +- spread against distance, a curve per reflectance, the detection band behind them.
std::string bias_svg(const Characterisation &c, const Characterisation *b = nullptr);
// Detection probability against distance with its Wilson interval, a curve per reflectance.
std::string detection_svg(const Characterisation &c, const Characterisation *b = nullptr);
// The maximum range at 90 % and 50 % detection against ambient, a curve per reflectance, beside the
// library's ambient DMAX for the same reflectance.
std::string max_range_svg(const Characterisation &c, const Characterisation *b = nullptr);

}  // namespace tarnek::tool

#endif
