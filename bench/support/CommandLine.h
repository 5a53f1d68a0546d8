#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace daverost::bench {

// A benchmark's command line, read into values it can use. A value that is not a number, is out
// of range or rounds to nothing ends the program before anything is measured, with the reason and
// the usage on standard error and exit status 2: a run of nothing must not print figures.
class CommandLine {
  public:
    static constexpr int refused = 2;

    CommandLine(int argc, char** argv, std::string usage)
        : argc_(argc), argv_(argv), usage_(std::move(usage)) {
        const std::string_view self = argc > 0 ? argv[0] : "benchmark";
        program_ = std::string(self.substr(self.rfind('/') + 1));
    }

    // The positional argument at `index` (1 is the first), or null when not given.
    const char* at(int index) const { return index < argc_ ? argv_[index] : nullptr; }

    // No more than `count` positional arguments.
    void atMost(int count) const {
        if (argc_ - 1 > count) refuse("too many arguments, from \"" + std::string(argv_[count + 1]) + "\"");
    }

    // A whole number from `least` to `most`; `fallback` when `text` is null.
    long whole(const char* text, long fallback, const std::string& what, long least, long most) const {
        if (!text) return fallback;
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end == text || *end != '\0' || errno == ERANGE || value < least || value > most)
            refuse(what + " must be a whole number from " + std::to_string(least) + " to " +
                   std::to_string(most) + ", not \"" + text + "\"");
        return value;
    }

    // A number from `least` to `most`; `fallback` when `text` is null.
    double number(const char* text, double fallback, const std::string& what, double least,
                  double most) const {
        if (!text) return fallback;
        const double value = parsed(text);
        if (!(value >= least && value <= most))
            refuse(what + " must be a number from " + shortText(least) + " to " + shortText(most) +
                   ", not \"" + text + "\"");
        return value;
    }

    // A size given in GiB (fractions too), in bytes of whole MiB: at least 1 MiB, at most `mostGiB`.
    std::uint64_t gibibytes(const char* text, double fallbackGiB, const std::string& what,
                            double mostGiB) const {
        const double gib = text ? parsed(text) : fallbackGiB;
        const std::string shown = text ? text : shortText(fallbackGiB);
        if (!(gib > 0 && gib <= mostGiB))
            refuse(what + " must be a number above 0, at most " + shortText(mostGiB) + ", not \"" + shown +
                   "\"");
        const auto mib = static_cast<std::uint64_t>(gib * 1024);
        if (mib == 0) refuse(what + " \"" + shown + "\" is less than 1 MiB");
        return mib << 20;
    }

    // `bytes` must fit in the free space of the file system holding `folder`.
    void requireRoom(const std::filesystem::path& folder, std::uint64_t bytes,
                     const std::string& what) const {
        std::error_code error;
        const auto space = std::filesystem::space(folder, error);
        if (!error && space.available < bytes)
            refuse(what + " take " + sizeText(bytes) + ", and " + folder.string() + " has " +
                   sizeText(space.available) + " free");
    }

    // "--name value" pairs only, each name one of `names`; `take(name, value)` reads each value.
    template <class Take>
    void options(std::initializer_list<std::string_view> names, Take take) const {
        for (int i = 1; i < argc_; i += 2) {
            const std::string_view name = argv_[i];
            bool known = false;
            for (const auto candidate : names) known = known || candidate == name;
            if (!known) refuse("unknown argument \"" + std::string(name) + "\"");
            if (i + 1 >= argc_) refuse(std::string(name) + " needs a value");
            take(name, argv_[i + 1]);
        }
    }

    // "512 MiB", "2 GiB", "1536 MiB": whole GiB as GiB, anything else as MiB.
    static std::string sizeText(std::uint64_t bytes) {
        if (bytes % (1ull << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
        return std::to_string(bytes >> 20) + " MiB";
    }

    [[noreturn]] void refuse(const std::string& why) const {
        std::fprintf(stderr, "%s: %s\nusage: %s %s\n", program_.c_str(), why.c_str(), program_.c_str(),
                     usage_.c_str());
        std::exit(refused);
    }

  private:
    // The whole text as a finite number; NaN (refused by every range) when it is not one.
    static double parsed(const char* text) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        return end != text && *end == '\0' && std::isfinite(value) ? value : NAN;
    }
    static std::string shortText(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    int argc_;
    char** argv_;
    std::string usage_, program_;
};

}  // namespace daverost::bench
