#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "sync/MacFloatingBanner.h"

namespace daverost::sync {

// The banner's window: a frameless, always-on-top tool window shown without activation at the
// top right of the primary screen's available area, its card drawn as a rounded translucent
// panel with a soft shadow. Main thread only.
class QtBannerView : public BannerView {
  public:
    explicit QtBannerView(MacFloatingBanner& banner);
    ~QtBannerView() override;

    bool present(const BannerCard& card) override;
    void remove() override;
    void beep() override;
    void makeKey() override;

    // The window on screen, if any (tests look at it).
    QWidget* window() const { return panel_; }
    QLineEdit* replyField() const { return replyField_; }

    // Where a card of height `cardHeight` goes inside an available area (in pixels, y down).
    static QRect panelGeometry(const QRect& availableArea, int cardHeight);

  private:
    MacFloatingBanner& banner_;
    QPointer<QWidget> panel_;
    QPointer<QLineEdit> replyField_;
};

}  // namespace daverost::sync
