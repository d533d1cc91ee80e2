// The fixed-point formats of the records and the steps, one named constant each.
#ifndef TARNEK_ARITHMETIC_FORMATS_H
#define TARNEK_ARITHMETIC_FORMATS_H

#include <cstdint>

namespace tarnek {

// Phases and bin positions in 1/2048 of a bin: bin k starts at phase k x 2048 and its centre lies half a
// bin later.
inline constexpr uint32_t kPhasePerBin = 2048;

// The formats below are named by their fractional bits; unit_of gives the value that stands for 1.
constexpr uint32_t unit_of(uint32_t fraction_bits) { return 1u << fraction_bits; }

// Pulse widths and window widths in sixteenths of a bin.
inline constexpr uint32_t kBinWidthFractionBits = 4;
// Sigma and threshold multipliers in sixteenths (16 is a multiplier of 1).
inline constexpr uint32_t kMultiplierFractionBits = 4;
// SPAD counts with 8 fractional bits (256 is one SPAD).
inline constexpr uint32_t kSpadFractionBits = 8;
// The ambient gain of the detection thresholds with 12 fractional bits.
inline constexpr uint32_t kAmbientGainFractionBits = 12;
// Crosstalk shape entries in 1/1024 of the shape's normalising count.
inline constexpr uint32_t kShapeFractionBits = 10;
// Sigma in 1/32 of the unit of the configured sigma limits: a limit of 1 is a sigma of 32.
inline constexpr uint32_t kSigmaLimitFractionBits = 5;

}  // namespace tarnek

#endif
