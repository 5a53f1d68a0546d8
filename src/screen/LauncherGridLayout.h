#pragma once

namespace daverost {

// The launcher grid's adaptive columns: as many 94-to-112-wide columns, 12 apart, as the width
// holds; at least one.
struct LauncherGridLayout {
    static constexpr int minimumColumnWidth = 94;
    static constexpr int maximumColumnWidth = 112;
    static constexpr int spacing = 12;

    int columns = 1;
    int columnWidth = minimumColumnWidth;

    // For the width inside the grid's side margins.
    static LauncherGridLayout forWidth(int width);
    bool operator==(const LauncherGridLayout&) const = default;
};

}  // namespace daverost
