#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <string>

#include "messages/ContactAvatarView.h"
#include "platform/qt/SystemSymbols.h"

class QLineEdit;

namespace daverost {

// Small pieces the messages window's panes share.

// A system symbol as an icon in one colour.
QIcon symbolIcon(const std::string& symbol, double pointSize, const QColor& color);

using platform::iconLabelGap;
using platform::withGapAfter;

// A flat button in the look of the window's capsules and rounded rectangles.
QPushButton* makeStyledButton(const QString& text, const std::string& symbol, const QColor& foreground,
                              const QColor& background, int radius, QWidget* parent);

// The colour of secondary text on the palette's window: the text colour mixed towards the
// background only as far as keeps it readable (4.5:1 and more).
QColor secondaryTextColor(const QPalette& palette);

// The window's scroll bars: thin, without arrows, as the panel's.
QString thinScrollBarsStyle();

// "rgba(r,g,b,a)" for style sheets.
QString cssColor(const QColor& color);

// The application's font at a pixel size and weight.
QFont pixelFont(int size, QFont::Weight weight = QFont::Normal);

// A label of the given pixel size and weight. Plain text: what it shows may come from the phone.
QLabel* makeLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent);

// Text widgets are only written when the model's text differs, so typing keeps its cursor.
void setTextIfChanged(QLineEdit* edit, const std::string& text);

// One avatar as a widget.
class ContactAvatarWidget : public QWidget {
  public:
    explicit ContactAvatarWidget(double size, QWidget* parent = nullptr);
    void setAvatar(ContactAvatarView avatar);
    const ContactAvatarView& avatar() const { return avatar_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    ContactAvatarView avatar_;
};

}  // namespace daverost
