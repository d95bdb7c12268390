#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline double seconds(const std::function<void()>& f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of n runs, after one warm-up run.
inline double median(int n, const std::function<void()>& f)
{
    f();
    std::vector<double> t;
    for (int i = 0; i < n; ++i) t.push_back(seconds(f));
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

inline double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

inline void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// Runs a shell command and returns its peak resident memory in MB: the
// largest of the shell and what it waited for (wait4 counts both).
inline double runPeakMb(const std::string& command)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return u.ru_maxrss / 1024.0;
}

// Repeated runs of one command: their times and the highest peak memory.
struct Runs {
    std::vector<double> times;
    double peakMb = 0;

    void add(const std::string& command, bool warmUp = false)
    {
        double peak = 0;
        const double t = seconds([&] { peak = runPeakMb(command); });
        peakMb = std::max(peakMb, peak);
        if (!warmUp) times.push_back(t);
    }
    double medianSeconds() const
    {
        std::vector<double> t = times;
        std::sort(t.begin(), t.end());
        return t.empty() ? 0 : t[t.size() / 2];
    }
};

}  // namespace bench
