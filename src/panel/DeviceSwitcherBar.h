#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "link/DeviceModels.h"

class QHBoxLayout;

namespace daverost::panel {

// The device switcher: one chip per discovered phone and "+ Nowe" for one more.
class DeviceSwitcherBar : public QWidget {
  public:
    DeviceSwitcherBar(std::function<void(const DiscoveredDevice&)> selectDevice,
                      std::function<void()> pairAdditionalDevice, QWidget* parent = nullptr);
    void update(const std::vector<DiscoveredDevice>& devices, const std::optional<std::string>& activeId);

    // For tests: the chips' names, and which one is active.
    std::vector<QString> chipNames() const;
    // The chips' texts as drawn, and the chips themselves.
    std::vector<QString> shownChipTexts() const;
    std::vector<QWidget*> chipWidgets() const;
    std::optional<QString> activeChip() const;
    void clickChip(std::size_t index);
    void clickAddDevice();

  private:
    std::function<void(const DiscoveredDevice&)> selectDevice_;
    QHBoxLayout* chips_;
    QWidget* addButton_;
    std::vector<DiscoveredDevice> devices_;
    std::optional<std::string> activeId_;
};

}  // namespace daverost::panel
