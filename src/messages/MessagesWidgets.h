#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <string>

#include "messages/ContactAvatarView.h"

class QLineEdit;

namespace daverost {

// Small pieces the messages window's panes share.

// A system symbol as an icon in one colour.
QIcon symbolIcon(const std::string& symbol, double pointSize, const QColor& color);

// A flat button in the look of the window's capsules and rounded rectangles.
QPushButton* makeStyledButton(const QString& text, const std::string& symbol, const QColor& foreground,
                              const QColor& background, int radius, QWidget* parent);

// "rgba(r,g,b,a)" for style sheets.
QString cssColor(const QColor& color);

// The application's font at a pixel size and weight.
QFont pixelFont(int size, QFont::Weight weight = QFont::Normal);

// A label of the given pixel size and weight.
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
