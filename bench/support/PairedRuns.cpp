/*
 * Compares the times of several ways of doing one job, pairing them by round so that a slowdown
 * lasting a whole round largely cancels out of the ratio. Callers run the ways in the sequence
 * Order gives and record one time for each. Every statistic is worked out afresh from those lists,
 * which stay in recording order because sorting is done on copies.
 */
#include "PairedRuns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Taken by value because sorting would otherwise disturb the caller's order; an even count
// averages the middle two, so 1, 2, 4, 8 gives 3.
double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Least(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

}  // namespace

std::vector<int> PairedRuns::Order(int round) const {
    std::vector<int> order;
    // With three ways, round 1 gives 1, 2, 0, so over three rounds each way runs once in each
    // position.
    for (int i = 0; i < Ways(); ++i) order.push_back((i + round) % Ways());
    return order;
}

std::vector<double> PairedRuns::Ratios(int way, int baseline) const {
    const std::vector<double>& mine = seconds_[size_t(way)];
    const std::vector<double>& base = seconds_[size_t(baseline)];
    std::vector<double> ratios;
    // Index i must mean the same round in both lists; times without a partner at the end are left
    // out.
    for (size_t i = 0; i < std::min(mine.size(), base.size()); ++i) {
        ratios.push_back(mine[i] / base[i]);
    }
    return ratios;
}

double PairedRuns::MedianSeconds(int way) const {
    return Median(seconds_[size_t(way)]);
}
double PairedRuns::MinSeconds(int way) const {
    return Least(seconds_[size_t(way)]);
}
double PairedRuns::MedianRatio(int way, int baseline) const {
    return Median(Ratios(way, baseline));
}
double PairedRuns::MinRatio(int way, int baseline) const {
    return Least(Ratios(way, baseline));
}

std::pair<double, double> PairedRuns::MedianRatioInterval(int way, int baseline) const {
    std::vector<double> ratios = Ratios(way, baseline);
    if (ratios.empty())
        return {0, 0};
    std::sort(ratios.begin(), ratios.end());
    // The median lies between the j-th and the k-th of n sorted values with 95 % confidence,
    // j = n/2 - 0.98 sqrt(n) and k = n/2 + 1 + 0.98 sqrt(n) (normal approximation of the binomial
    // count of values below the median), counted from 1.
    const double n = double(ratios.size());
    const double half = 0.98 * std::sqrt(n);
    // For 31 rounds half is about 5.46, giving the 10th and 22nd sorted ratios. Below eight rounds
    // both limits are clamped, and the interval spans all the ratios.
    const long lower = std::max(1L, long(std::floor(n / 2 - half)));
    const long upper = std::min(long(n), long(std::ceil(n / 2 + 1 + half)));
    return {ratios[size_t(lower - 1)], ratios[size_t(upper - 1)]};
}

const char* PairedRuns::Verdict(int way, int baseline, double target) const {
    const auto [low, high] = MedianRatioInterval(way, baseline);
    // The median alone decides between met and not met, equality counting as met; the interval
    // only qualifies the wording.
    if (MedianRatio(way, baseline) <= target)
        return high <= target ? "met"
                              : "met by the median, but its interval reaches past the target";
    return low > target ? "NOT met"
                        : "NOT met by the median, but its interval reaches below the target";
}

int PairedRuns::Rounds() const {
    size_t rounds = seconds_.empty() ? 0 : seconds_[0].size();
    // The shortest list counts, so a round some way has not finished is excluded.
    for (const std::vector<double>& way : seconds_) rounds = std::min(rounds, way.size());
    return int(rounds);
}

void PairedRuns::Print(int baseline, double mebibytes) const {
    std::printf("%-44s %9s %9s %8s %14s %9s %7s\n", "", "median s", "min s", "MiB/s",
                "ratio: median", "min", "rounds");
    for (int way = 0; way < Ways(); ++way) {
        const double median = MedianSeconds(way);
        // Passing 0 mebibytes prints a rate of 0.0, for work without a data size.
        std::printf("%-44s %9.4f %9.4f %8.1f %14.3f %9.3f %7d\n", qPrintable(names_[way]), median,
                    MinSeconds(way), median > 0 ? mebibytes / median : 0.0,
                    MedianRatio(way, baseline), MinRatio(way, baseline),
                    int(std::min(seconds_[size_t(way)].size(), seconds_[size_t(baseline)].size())));
    }
}
