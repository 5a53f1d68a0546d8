#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace daverost::bench {

// CPU seconds (user + system) of the whole process, or of the calling thread.
inline double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall and CPU time of one measured stretch.
class Stopwatch {
  public:
    explicit Stopwatch(int who = RUSAGE_SELF)
        : who_(who), start_(std::chrono::steady_clock::now()), cpuStart_(cpuSeconds(who)) {}
    double wall() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    double cpu() const { return cpuSeconds(who_) - cpuStart_; }

  private:
    int who_;
    std::chrono::steady_clock::time_point start_;
    double cpuStart_;
};

// Figures gathered over several runs, printed as min / median / max in the order first named.
class Figures {
  public:
    void add(const std::string& name, double value) {
        if (!values_.contains(name)) order_.push_back(name);
        values_[name].push_back(value);
    }
    // A throughput and its CPU cost: MB/s and CPU seconds per GiB.
    void addRate(const std::string& name, double bytes, double wallSeconds, double cpuSeconds) {
        add(name + " MB/s", bytes / 1e6 / wallSeconds);
        add(name + " CPU s/GiB", cpuSeconds / (bytes / (1u << 30)));
    }
    double last(const std::string& name) const { return values_.at(name).back(); }
    void print() const {
        std::printf("%-58s %10s %10s %10s  (runs)\n", "figure", "min", "median", "max");
        for (const auto& name : order_) {
            std::vector<double> v = values_.at(name);
            std::sort(v.begin(), v.end());
            std::printf("%-58s %10.3f %10.3f %10.3f  (%zu)\n", name.c_str(), v.front(), v[v.size() / 2],
                        v.back(), v.size());
        }
    }

  private:
    std::vector<std::string> order_;
    std::map<std::string, std::vector<double>> values_;
};

}  // namespace daverost::bench
