/*
 * Scores each vertical shift that leaves enough overlap by the average difference of its textured
 * samples, then accepts the lowest score only if it is low in itself and clearly apart from
 * distant shifts. The sign of the winning shift decides between forward, backward and duplicate.
 */
#include "main/scrolling/OverlapMatcher.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pemblo {

namespace {

struct Candidate {
    std::int64_t shift;
    double score;
};

constexpr double maximumScore = 18.0;
constexpr double minimumGap = 3.5;
constexpr int texturedGradient = 15;

}  // namespace

ScrollMatch OverlapMatcher::match(const LumaPlane& previous, const LumaPlane& next) {
    const LumaPlane& p = previous;
    const LumaPlane& n = next;
    if (p.width < 12 || p.width != n.width || std::min(p.height, n.height) < 24) return ScrollMatch::uncertain();
    // Planes made through the memberwise initialiser must hold what they claim.
    if (static_cast<std::int64_t>(p.pixels.size()) < p.width * p.height ||
        static_cast<std::int64_t>(n.pixels.size()) < n.width * n.height)
        return ScrollMatch::uncertain();

    const std::int64_t w = p.width;
    const std::int64_t m = std::min(p.height, n.height);
    // With two planes of 24 rows this is 20, so only shifts from -4 to 4 are tried; with 240 rows
    // it is 40.
    const std::int64_t minOverlap = std::max<std::int64_t>(20, m / 6);
    const std::int64_t columnStep = std::max<std::int64_t>(2, w / 30);
    const std::uint8_t* pp = p.pixels.data();
    const std::uint8_t* np = n.pixels.data();

    std::vector<Candidate> candidates;
    for (std::int64_t s = minOverlap - n.height; s <= p.height - minOverlap; ++s) {
        const std::int64_t top = std::max<std::int64_t>(0, -s);
        const std::int64_t bottom = std::min(p.height - s, n.height);
        const std::int64_t span = bottom - top;
        const std::int64_t rowStep = std::max<std::int64_t>(1, span / 45);
        // Gradients read the rows above and below a sample, so the first and last overlapping rows
        // cannot be sampled.
        if (top + 1 >= bottom - 1) continue;

        double sum = 0.0;
        std::int64_t count = 0;
        std::int64_t total = 0;
        for (std::int64_t y = top + 1; y < bottom - 1; y += rowStep) {
            for (std::int64_t x = 3; x < w - 3; x += columnStep) {
                const std::int64_t i = (y + s) * w + x;
                const std::int64_t j = y * w + x;
                const int gp = std::abs(pp[i + 1] - pp[i - 1]) + std::abs(pp[i + w] - pp[i - w]);
                const int gn = std::abs(np[j + 1] - np[j - 1]) + std::abs(np[j + w] - np[j - w]);
                ++total;
                // Flat areas agree at almost any shift and would hide the true one, so texture in
                // at least one plane is required.
                if (std::max(gp, gn) >= texturedGradient) {
                    ++count;
                    sum += std::abs(pp[i] - np[j]);
                    sum += 0.25 * std::abs(gp - gn);
                }
            }
        }
        // A shift with too few textured samples is dropped: 18 are needed up to 899 samples, 30 of
        // 1500.
        const std::int64_t required = total > 899 ? total / 50 : 18;
        if (count >= required) candidates.push_back({s, sum / static_cast<double>(count)});
    }
    if (candidates.empty()) return ScrollMatch::uncertain();

    Candidate best = candidates.front();
    for (const Candidate& c : candidates)
        if (c.score < best.score) best = c;
    if (!(best.score < maximumScore)) return ScrollMatch::uncertain();

    double runnerUp = 255.0;
    // Close neighbours of the best shift score nearly as well and say nothing about ambiguity.
    // Without a distant candidate the runner-up stays 255 and the gap test passes.
    for (const Candidate& c : candidates)
        if (std::abs(c.shift - best.shift) > 4) runnerUp = std::min(runnerUp, c.score);
    if (runnerUp - best.score < minimumGap) return ScrollMatch::uncertain();

    // A shift of 30 on a previous plane of 200 rows leaves an overlap of 170.
    if (best.shift >= 2) return ScrollMatch::forward(p.height - best.shift);
    if (best.shift <= -2) return ScrollMatch::backward();
    return ScrollMatch::duplicate();
}

}  // namespace pemblo
