// Values the ranging steps store where a quantity could not be found or computed.
#ifndef TARNEK_RANGING_SHARED_SENTINELS_H
#define TARNEK_RANGING_SHARED_SENTINELS_H

#include <cstdint>

namespace tarnek::ranging {

// Sigma that could not be estimated.
inline constexpr uint16_t kNoSigma = 0xFFFF;
// Phase that could not be computed. A computed phase is limited to the same value, the largest that the
// 16-bit phase fields of a range entry hold.
inline constexpr uint32_t kNoPhase = 65535;
// Peak bin of a pulse whose peak was not found.
inline constexpr uint8_t kNoPeakBin = 255;

}  // namespace tarnek::ranging

#endif
