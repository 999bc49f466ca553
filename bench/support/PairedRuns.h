#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Times of several ways of doing the same work, measured in rounds: each round runs every way
// once, in an order rotated by one from the round before, so that a machine busy with other work
// slows them alike and none always runs first or right after a particular other one. Each way is
// compared with the baseline on the figures of the same round, and the ratios are summed up over
// the rounds; comparing best runs or medians taken apart would let rounds with different amounts
// of interference stand against each other.
class PairedRuns {
public:
    explicit PairedRuns(const QStringList& ways) : names_(ways), seconds_(ways.size()) {}

    int Ways() const { return int(names_.size()); }
    const QString& Name(int way) const { return names_[way]; }
    // The ways in the order round `round` (from 0) runs them.
    std::vector<int> Order(int round) const;
    void Add(int way, double seconds) { seconds_[size_t(way)].push_back(seconds); }

    // Median and least of the seconds of `way`; of its per-round ratios to `baseline`.
    double MedianSeconds(int way) const;
    double MinSeconds(int way) const;
    double MedianRatio(int way, int baseline) const;
    double MinRatio(int way, int baseline) const;
    int Rounds() const;
    // Where the median of the per-round ratios of `way` to `baseline` lies with 95 % confidence,
    // from the order of the ratios alone (no assumption on how the noise is spread); the least
    // and the greatest ratio when there are too few rounds to say more.
    std::pair<double, double> MedianRatioInterval(int way, int baseline) const;
    // Whether the median ratio of `way` to `baseline` is at most `target`, and whether its
    // interval says so too: a median just under the target from a few noisy rounds shows little.
    const char* Verdict(int way, int baseline, double target) const;

    // One line per way: its median and least time, throughput at the median for `mebibytes`,
    // then the median and least of its per-round ratios to `baseline` and the number of rounds.
    void Print(int baseline, double mebibytes) const;

private:
    std::vector<double> Ratios(int way, int baseline) const;

    QStringList names_;
    std::vector<std::vector<double>> seconds_;
};
