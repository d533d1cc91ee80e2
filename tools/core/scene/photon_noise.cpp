// Photon noise: xoshiro256** seeded by splitmix64, and Poisson draws by multiplication of uniforms or by
// transformed rejection.
#include "tools/core/scene/photon_noise.h"

#include <math.h>

#include <cmath>

namespace tarnek::tool {
namespace {

uint64_t splitmix64(uint64_t &x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// log(k!), by the reentrant lgamma: std::lgamma also writes the global signgam, a data race when scenes
// are synthesised on several threads at once (tarnek characterise).
double log_factorial(int64_t k)
{
    int sign = 0;
    return ::lgamma_r(static_cast<double>(k) + 1.0, &sign);
}

}  // namespace

PhotonNoise::PhotonNoise(uint64_t seed)
{
    for (uint64_t &s : s_) {
        s = splitmix64(seed);
    }
}

uint64_t PhotonNoise::next()
{
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double PhotonNoise::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

int64_t PhotonNoise::poisson(double mean)
{
    if (mean <= 0.0) {
        return 0;
    }
    if (mean < 10.0) {
        // Multiplication of uniforms: exact and quick for small means.
        const double limit = std::exp(-mean);
        int64_t k = 0;
        double p = uniform();
        while (p > limit) {
            ++k;
            p *= uniform();
        }
        return k;
    }
    // Transformed rejection with squeeze (Hoermann), for large means.
    const double slam = std::sqrt(mean);
    const double loglam = std::log(mean);
    const double b = 0.931 + 2.53 * slam;
    const double a = -0.059 + 0.02483 * b;
    const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
    const double vr = 0.9277 - 3.6224 / (b - 2.0);
    for (;;) {
        const double u = uniform() - 0.5;
        const double v = uniform();
        const double us = 0.5 - std::fabs(u);
        const auto k = static_cast<int64_t>(std::floor((2.0 * a / us + b) * u + mean + 0.43));
        if (us >= 0.07 && v <= vr) {
            return k;
        }
        if (k < 0 || (us < 0.013 && v > us)) {
            continue;
        }
        if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <=
            -mean + static_cast<double>(k) * loglam - log_factorial(k)) {
            return k;
        }
    }
}

}  // namespace tarnek::tool
