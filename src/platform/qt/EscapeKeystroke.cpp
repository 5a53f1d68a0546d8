#include "platform/qt/EscapeKeystroke.h"

#include <QKeyEvent>
#include <QWidget>

namespace daverost::platform {

EscapeKeystroke::Step EscapeKeystroke::take(const QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease) return Step::none;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->isAutoRepeat()) return Step::none;
    if (press) {
        pressed_ = true;
        return Step::pressed;
    }
    if (!pressed_) return Step::none;
    pressed_ = false;
    return Step::completed;
}

namespace {

// Sees the keys the widget's children leave to it.
class EscapeAction : public QObject {
  public:
    EscapeAction(QWidget* widget, std::function<void()> action)
        : QObject(widget), widget_(widget), action_(std::move(action)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != widget_) return false;
        if (event->type() == QEvent::Hide) keystroke_.forget();
        const auto step = keystroke_.take(event);
        if (step == EscapeKeystroke::Step::none) return false;
        if (step == EscapeKeystroke::Step::completed) {
            // The action may delete the widget, and this with it.
            const auto action = action_;
            action();
        }
        return true;
    }

  private:
    QWidget* widget_;
    std::function<void()> action_;
    EscapeKeystroke keystroke_;
};

}  // namespace

void onEscape(QWidget* widget, std::function<void()> action) {
    widget->installEventFilter(new EscapeAction(widget, std::move(action)));
}

void closeOnEscape(QWidget* window) {
    onEscape(window, [window] { window->close(); });
}

}  // namespace daverost::platform
