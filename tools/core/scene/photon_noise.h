// Deterministic photon noise for the scene model: Poisson variates, the same on every platform and compiler.
#ifndef TARNEK_TOOLS_CORE_SCENE_PHOTON_NOISE_H
#define TARNEK_TOOLS_CORE_SCENE_PHOTON_NOISE_H

#include <cstdint>

namespace tarnek::tool {

// Deterministic Poisson variates, the same on every platform and compiler.
class PhotonNoise {
public:
    explicit PhotonNoise(uint64_t seed);
    int64_t poisson(double mean);
    double uniform();

private:
    uint64_t next();
    uint64_t s_[4];
};

}  // namespace tarnek::tool

#endif
