#include "platform/qt/EscapeKeystroke.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/qt/HeldKeys.h"

namespace daverost::platform {

void EscapeKeystroke::restart(bool heldDown) {
    pressed_ = false;
    downBefore_ = heldDown;
    lastRelease_.reset();
}

EscapeKeystroke::Step EscapeKeystroke::take(const QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease) return Step::none;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape) return Step::none;
    std::optional<std::pair<quint32, quint64>> stamp;
    if (key->timestamp() != 0) stamp.emplace(key->nativeScanCode(), key->timestamp());
    if (!press) {
        lastRelease_ = stamp;
        if (key->isAutoRepeat()) return Step::none;
        downBefore_ = false;
        if (!pressed_) return Step::none;
        pressed_ = false;
        return Step::completed;
    }
    // A repeat's press, flagged or at its release's time, and the key down since before.
    if (key->isAutoRepeat() || (stamp && stamp == lastRelease_) || downBefore_) return Step::none;
    pressed_ = true;
    return Step::pressed;
}

namespace {

// Sees the events of every widget for those inside the watched one, before any of them takes
// them.
class EscapeAction : public QObject {
  public:
    EscapeAction(QWidget* widget, std::function<void()> action)
        : QObject(widget), widget_(widget), action_(std::move(action)) {
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
                if (receiver == widget_) keystroke_.restart(escapeHeldInServer().value_or(false));
                return false;
            case QEvent::Hide:
                if (receiver == widget_) keystroke_.forget();
                return false;
            case QEvent::KeyPress:
                // Only a press that nothing inside took on its way up.
                if (receiver != widget_) return false;
                break;
            case QEvent::KeyRelease:
                // Wherever the focus is inside: the first that sees it may keep it.
                if (!inside(receiver)) return false;
                break;
            default:
                return false;
        }
        const auto step = keystroke_.take(event);
        if (step == EscapeKeystroke::Step::none) return false;
        event->accept();
        if (step == EscapeKeystroke::Step::completed) {
            // The action may delete the widget, and this with it.
            const auto action = action_;
            action();
        }
        return true;
    }

  private:
    bool inside(QObject* receiver) const {
        const auto* widget = qobject_cast<const QWidget*>(receiver);
        return widget && (widget == widget_ || widget_->isAncestorOf(widget));
    }

    QWidget* widget_;
    std::function<void()> action_;
    EscapeKeystroke keystroke_;
};

}  // namespace

void onEscape(QWidget* widget, std::function<void()> action) {
    new EscapeAction(widget, std::move(action));
}

void closeOnEscape(QWidget* window) {
    onEscape(window, [window] { window->close(); });
}

}  // namespace daverost::platform
