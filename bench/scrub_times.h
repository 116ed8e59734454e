#pragma once
// The scrub pattern of bench/run.sh as both yardsticks take it: requests "kind:frame" in
// order, and the time of each, summed up as the median of each kind and the total.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace bench {

struct ScrubRequest {
    std::string kind;  // "far", "step", "jump", "back": how the frame lies from the one before
    long frame = 0;
};

inline std::vector<ScrubRequest> scrubRequests(std::vector<std::string>::const_iterator begin,
                                               std::vector<std::string>::const_iterator end) {
    std::vector<ScrubRequest> requests;
    for (auto text = begin; text != end; ++text) {
        const std::size_t colon = text->find(':');
        requests.push_back({text->substr(0, colon), std::atol(text->c_str() + colon + 1)});
    }
    return requests;
}

class ScrubTimes {
public:
    void add(const std::string& kind, double milliseconds) {
        if (times_.find(kind) == times_.end()) kinds_.push_back(kind);
        times_[kind].push_back(milliseconds);
        total_ += milliseconds;
    }

    // "kind_ms=MEDIAN ... total_ms=SUM"
    void print() const {
        for (const std::string& kind : kinds_) std::printf("%s_ms=%.1f ", kind.c_str(), median(times_.at(kind)));
        std::printf("total_ms=%.1f", total_);
    }

private:
    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t half = values.size() / 2;
        return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
    }

    std::vector<std::string> kinds_;  // in the order they first came
    std::map<std::string, std::vector<double>> times_;
    double total_ = 0;
};

}  // namespace bench
