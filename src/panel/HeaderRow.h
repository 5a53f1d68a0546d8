#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "panel/PanelRules.h"

class QLabel;
class QPushButton;

namespace daverost::panel {

class ElidedLabel;

class SymbolView;

// The panel's top row: device glyph, product and phone name, language and guide buttons and
// the status badge.
class HeaderRow : public QWidget {
  public:
    struct State {
        std::optional<QString> activeDeviceName;
        bool usbTunnelActive = false;
        bool usbConnected = false;
        bool isMounted = false;
        bool isPaired = false;
        bool english = false;
    };

    HeaderRow(std::function<void()> toggleLanguage, std::function<void()> showGuide,
              QWidget* parent = nullptr);
    void update(const State& state);

    // For tests.
    QString subtitle() const;
    QString languageLabel() const;
    QString badgeText() const;
    QColor badgeDotColor() const;
    QString glyphSymbol() const;
    QString languageToolTip() const;

  private:
    SymbolView* glyph_;
    ElidedLabel* subtitle_;
    QPushButton* language_;
    QWidget* guide_;
    QWidget* badgeDot_;
    QLabel* badgeText_;
    QColor dotColor_;
};

}  // namespace daverost::panel
