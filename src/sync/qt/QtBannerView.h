#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "sync/MacFloatingBanner.h"

namespace daverost::sync {

// The banner's window: a frameless, always-on-top tool window shown without activation at the
// top right of the primary screen's available area, its card drawn as a rounded translucent
// panel with a soft shadow. Without a compositor see-through pixels show black, so there the
// window is the card alone, square and opaque. Main thread only.
class QtBannerView : public BannerView {
  public:
    // Where the tray icon is now, if anywhere: a tray that reserves no edge of the screen leaves
    // it inside the available area, and the banner must not cover it.
    using TrayIconGeometry = std::function<std::optional<QRect>()>;
    explicit QtBannerView(MacFloatingBanner& banner, TrayIconGeometry trayIcon = {});
    ~QtBannerView() override;

    bool present(const BannerCard& card) override;
    void remove() override;
    void beep() override;
    void makeKey() override;

    // The window on screen, if any (tests look at it).
    QWidget* window() const { return panel_; }
    QLineEdit* replyField() const { return replyField_; }

    // Where the window of a card of height `cardHeight` goes inside an available area (in
    // pixels, y down): with its shadow's margin where windows are composited, else the card
    // alone; below the tray icon when the card would cover it.
    static QRect panelGeometry(const QRect& availableArea, int cardHeight, bool composited = true,
                               const std::optional<QRect>& trayIcon = std::nullopt);

  private:
    MacFloatingBanner& banner_;
    TrayIconGeometry trayIcon_;
    QPointer<QWidget> panel_;
    QPointer<QLineEdit> replyField_;
};

}  // namespace daverost::sync
