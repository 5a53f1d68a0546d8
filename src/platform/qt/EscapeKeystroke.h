#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

class QEvent;
class QWidget;

namespace daverost::platform {

// Escape acted on when the key comes up after going down in the widget's window. A window that
// closes on the press loses the focus before the release, and a tool that sends keys to a window
// (xdotool key --window) chooses for each event between the server's keyboard (while the window
// has the focus) and an event sent to it: the release then misses, the key stays down in the X
// server and repeats into whichever window takes the focus next, closing it as it opens. A key
// held down repeats as releases and presses, which Qt flags as repeats only when it already has
// the press in hand as it reads the release: the press of a repeat shares the release's time.
class EscapeKeystroke {
  public:
    enum class Step { none, pressed, completed };
    // Begins afresh as the window shows; a key down then (heldDown) starts no keystroke until it
    // has come up.
    void restart(bool heldDown);
    // What a key event is to the keystroke: none for other keys, repeats, the presses of a key
    // down since before and a release whose press was not seen; the caller takes (accepts) the
    // press and the release that completes it.
    Step take(const QEvent* event);
    // A press from before the window was hidden completes nothing.
    void forget() { pressed_ = false; }

  private:
    bool pressed_ = false;
    bool downBefore_ = false;
    // The key and server time of the last release; none for events made with no server's clock.
    std::optional<std::pair<quint32, quint64>> lastRelease_;
};

// Escape run as the action, once for each keystroke that begins with a press nothing inside the
// widget takes and ends with its release wherever the focus then is inside the widget (a line
// edit takes the release and leaves the press).
void onEscape(QWidget* widget, std::function<void()> action);
// The same closing the window, as its title-bar button does.
void closeOnEscape(QWidget* window);

}  // namespace daverost::platform
