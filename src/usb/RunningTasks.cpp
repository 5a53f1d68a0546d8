/*
 * Writes the shell lines that query the phone's activity and window dumps, and parses what comes
 * back. Two paths exist: foregroundQueryLine with foregroundPackageInOutput finds the app in
 * front, and taskListingLine with parseTaskListing lists the tasks of one display. The listing
 * parser reads line by line, holds one open task and emits it when the next header arrives. Names
 * and icons come from the cached app list where the package is known. The regular expressions
 * quoted here are matched by hand-written scans.
 */
#include "usb/RunningTasks.h"

#include <array>
#include <charconv>
#include <map>
#include <set>

#include "usb/FriendlyAppName.h"
#include "usb/TextTools.h"

namespace daverost::runningtasks {

namespace {

// Compared as prefixes, so "com.android.launcher" also rules out "com.android.launcher3".
constexpr std::array<std::string_view, 6> notForeground{
    "com.sec.android.app.launcher", "com.android.launcher", "com.google.android.apps.nexuslauncher",
    "com.android.systemui",         "com.quorvane.app",     "com.samsung.android.honeyboard"};

// Checked after each line of the listing. The header that completes the eighth app has already
// opened a further task, which the closing emit() may still add.
constexpr std::size_t maxEmittedBeforeStop = 8;

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The first dotted name followed by "/" ("[a-zA-Z0-9_]+(\.[a-zA-Z0-9_]+)+/"), without the "/".
std::optional<std::string_view> dottedNameBeforeSlash(std::string_view line) {
    for (std::size_t start = 0; start < line.size(); ++start) {
        // A match may begin only at the start of a word, so a failed word is not tried again from
        // its middle.
        if (!isWordChar(line[start]) || (start > 0 && isWordChar(line[start - 1]))) continue;
        std::size_t end = start;
        int segments = 0;
        while (true) {
            std::size_t segmentEnd = end;
            while (segmentEnd < line.size() && isWordChar(line[segmentEnd])) ++segmentEnd;
            if (segmentEnd == end) break;
            ++segments;
            end = segmentEnd;
            // The dot is taken only with a word character behind it; in "com.foo./" the name stops
            // before the last dot and fails the slash test.
            if (end + 1 < line.size() && line[end] == '.' && isWordChar(line[end + 1])) {
                ++end;
                continue;
            }
            break;
        }
        // In "u0 com.foo.bar/.Main", "u0" has one segment and is passed over; "com.foo.bar" has
        // three and ends at the slash.
        if (segments >= 2 && end < line.size() && line[end] == '/') return line.substr(start, end - start);
    }
    return std::nullopt;
}

std::optional<std::int64_t> decimal(std::string_view digits) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up, and a number too large for 64 bits gives nothing.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Returns the starting position itself when no digit stands there, which callers use to detect an
// empty run.
std::size_t digitRunEnd(std::string_view text, std::size_t from) {
    while (from < text.size() && isDigit(text[from])) ++from;
    return from;
}

// "I=([^\s]+)": the text after the first "I=" that is followed by a non-blank.
std::optional<std::string_view> intentComponent(std::string_view line) {
    for (std::size_t at = line.find("I="); at != std::string_view::npos; at = line.find("I=", at + 1)) {
        std::size_t end = at + 2;
        while (end < line.size() && !isSpace(line[end])) ++end;
        if (end > at + 2) return line.substr(at + 2, end - at - 2);
    }
    return std::nullopt;
}

// "A=\d+:([^\s]+)": the affinity's text after the user id.
std::optional<std::string_view> affinity(std::string_view line) {
    // "A=10234:com.foo" gives "com.foo". An "A=" without digits and a colon behind it is passed
    // over and the search goes on.
    for (std::size_t at = line.find("A="); at != std::string_view::npos; at = line.find("A=", at + 1)) {
        const std::size_t colon = digitRunEnd(line, at + 2);
        if (colon == at + 2 || colon >= line.size() || line[colon] != ':') continue;
        std::size_t end = colon + 1;
        while (end < line.size() && !isSpace(line[end])) ++end;
        if (end > colon + 1) return line.substr(colon + 1, end - colon - 1);
    }
    return std::nullopt;
}

std::optional<std::string> packageOfComponent(std::string_view component) {
    const auto pieces = text::splitOnceDroppingEmpty(component, '/');
    if (pieces.empty()) return std::nullopt;
    return std::string(pieces[0]);
}

// Reads left, top, right and bottom and turns them into origin and size: "Rect(100, 50 - 900,
// 650)" gives 100, 50, 800, 600.
std::optional<TaskBounds> boundsOfLine(std::string_view line) {
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    std::string inner(line.substr(open + 1, close - open - 1));
    for (char& c : inner) {
        if (c == '-' || c == ',') c = ' ';
    }
    std::vector<std::int64_t> numbers;
    std::size_t at = 0;
    while (at < inner.size()) {
        // The minimum turns "no further blank" into the end of the text, so the last number is
        // read too.
        const std::size_t end = std::min(inner.find(' ', at), inner.size());
        if (end > at) {
            if (auto number = decimal(std::string_view(inner).substr(at, end - at)))
                numbers.push_back(*number);
        }
        at = end + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    const auto [l, t, r, b] = std::array{numbers[0], numbers[1], numbers[2], numbers[3]};
    // An empty rectangle such as 0, 0, 0, 0 counts as no bounds.
    if (!(l < r) || !(t < b)) return std::nullopt;
    return TaskBounds{static_cast<double>(l), static_cast<double>(t), static_cast<double>(r - l),
                      static_cast<double>(b - t)};
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// What is known of one task so far; filled from its header and the lines after it, until the next
// header.
struct ParsedTask {
    std::optional<std::string> package;
    std::optional<std::string> component;
    std::optional<std::int64_t> taskId;
    std::optional<TaskBounds> bounds;
    bool visible = false;
    bool freeform = false;
};

// Display N's section: "Display #N" ended by a digit would also match #N0…#N9, and a display
// without tasks must not lend the next display's.
std::string displaySectionProgram(std::int64_t displayId) {
    const std::string match = "/Display #" + std::to_string(displayId) + "([^0-9]|$)/";
    // The flag f is on inside the wanted section. For display 1, "Display #1 (" sets it and
    // "Display #10 (" at the start of a line clears it; the filter that callers append then tests
    // f.
    return match + "{f=1} /^Display #/{if(!" + match + ")f=0}";
}

}  // namespace

std::string foregroundQueryLine() {
    // Activity lines come before window lines, so a resumed app is preferred to the focused
    // window. Each half is cut to five lines.
    return "dumpsys activity activities | grep -E 'topResumedActivity|mResumedActivity|ResumedActivity' | "
           "head -n 5; "
           "dumpsys window | grep -E 'mCurrentFocus|mFocusedApp' | head -n 5";
}

std::optional<std::string> foregroundPackageInOutput(std::string_view output) {
    // The first name that is not excluded wins; a launcher or keyboard line only passes the search
    // on to the next line.
    for (std::string_view line : text::lines(output)) {
        const auto package = dottedNameBeforeSlash(line);
        if (!package) continue;
        bool excluded = false;
        for (std::string_view prefix : notForeground) excluded = excluded || startsWith(*package, prefix);
        if (!excluded) return std::string(*package);
    }
    return std::nullopt;
}

std::string taskListingLine(std::int64_t displayId) {
    // The awk program travels in single quotes, so the phone's shell leaves its "$" and
    // backslashes alone.
    return "dumpsys activity activities | awk '" + displaySectionProgram(displayId) +
           " f && (/\\* Task\\{/ || /mBounds=/ || /realActivity=/)'";
}

std::string topTaskQueryLine(std::int64_t displayId) {
    // Leaves awk at the first task header of the section, so at most one line comes back.
    return "dumpsys activity activities | awk '" + displaySectionProgram(displayId) +
           " f && /\\* Task\\{/{print; exit}'";
}

std::optional<std::int64_t> taskIdInText(std::string_view text) {
    // "Task{1a2b #42 type=standard" gives 42; a "#" without a digit behind it is skipped.
    for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
        const std::size_t end = digitRunEnd(text, at + 1);
        if (end > at + 1) return decimal(text.substr(at + 1, end - at - 1));
    }
    return std::nullopt;
}

TaskListing parseTaskListing(std::string_view output, const std::vector<VirtualAppTask>& cachedApps) {
    // Of several launcher components of one package, the first listed stands for it.
    std::map<std::string, const VirtualAppTask*, std::less<>> cacheByPackage;
    // The map points into the caller's list, which outlives this call; the listing gets copies.
    for (const auto& app : cachedApps) cacheByPackage.emplace(app.packageName, &app);

    TaskListing listing;
    std::set<std::string, std::less<>> emitted;
    std::optional<ParsedTask> current;
    bool sawHeader = false;

    // Closes the open task and adds it if it qualifies. It empties current first, so a second call
    // without a new header adds nothing.
    auto emit = [&] {
        if (!current) return;
        const ParsedTask task = std::move(*current);
        current.reset();
        if (!task.package || task.package->empty()) return;
        const std::string& package = *task.package;
        // System surfaces and this product's own tasks are left out. A package already listed is
        // too, so its first task in the dump stands for it.
        if (package == "com.sec.android.app.launcher" || package == "com.android.systemui" ||
            startsWith(package, "com.quorvane.app") || startsWith(package, "androidx.") ||
            emitted.count(package)) {
            return;
        }
        emitted.insert(package);
        const auto cached = cacheByPackage.find(package);
        const VirtualAppTask* app = cached == cacheByPackage.end() ? nullptr : cached->second;
        VirtualAppTask result;
        // The best id available: the component from the dump, then the cached one, then a guessed
        // main activity.
        result.id = task.component ? *task.component : app ? app->id : package + "/.MainActivity";
        result.packageName = package;
        if (app) {
            result.displayName = app->displayName;
            result.iconImage = app->iconImage;
        } else {
            std::string_view className;
            if (task.component) {
                const std::size_t slash = task.component->find('/');
                if (slash != std::string::npos)
                    className = std::string_view(*task.component).substr(slash + 1);
            }
            result.displayName = friendlyAppName(package, className);
        }
        result.taskId = task.taskId;
        result.bounds = task.bounds;
        result.isVisible = task.visible;
        result.isFreeform = task.freeform;
        listing.apps.push_back(std::move(result));
    };

    for (std::string_view raw : text::lines(output)) {
        const std::string_view line = text::trimmed(raw);
        if (line.find("* Task{") != std::string_view::npos) {
            // The previous task is complete only now, since its details follow its own header.
            emit();
            ParsedTask task;
            task.freeform = line.find("mode=freeform") != std::string_view::npos;
            task.visible = line.find("visible=true") != std::string_view::npos;
            task.taskId = taskIdInText(line);
            // The intent names the exact component; the affinity gives a package only and is used
            // when there is no intent.
            if (const auto component = intentComponent(line)) {
                task.component = std::string(*component);
                task.package = packageOfComponent(*component);
            } else if (auto name = affinity(line)) {
                // The length test comes first, because the subtraction would wrap around on a
                // shorter name. "com.foo.root" becomes "com.foo".
                if (name->size() >= 5 && name->substr(name->size() - 5) == ".root") name->remove_suffix(5);
                task.package = std::string(*name);
            }
            // Only the first header decides this, before any filtering, because it is the task in
            // front. A header without a package counts as home.
            if (!sawHeader) {
                sawHeader = true;
                listing.homeFocused = !task.package || startsWith(*task.package, "com.quorvane.app") ||
                                      *task.package == "com.sec.android.app.launcher";
            }
            current = std::move(task);
        } else if (current && !current->bounds && startsWith(line, "mBounds=Rect(")) {
            // The first readable bounds are kept; a line that gives none leaves room for a later
            // one.
            current->bounds = boundsOfLine(line);
        } else if (current && line.find("realActivity=") != std::string_view::npos) {
            // The text between the braces replaces what the header gave, package included:
            // "realActivity={com.foo/.Main}" sets package "com.foo". Without both braces the
            // header's values stay.
            const std::size_t open = line.find('{');
            const std::size_t close = line.rfind('}');
            if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
                const std::string_view component = line.substr(open + 1, close - open - 1);
                current->component = std::string(component);
                current->package = packageOfComponent(component);
            }
        }
        if (listing.apps.size() >= maxEmittedBeforeStop) break;
    }
    // No header follows the last task, so it is added here.
    emit();
    return listing;
}

}  // namespace daverost::runningtasks
