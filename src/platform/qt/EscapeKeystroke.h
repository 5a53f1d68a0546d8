#pragma once

#include <functional>

class QEvent;
class QWidget;

namespace daverost::platform {

// Escape acted on when the key comes up after going down in the widget's window. A window that
// closes on the press loses the focus before the release, and a tool that sends keys to a window
// (xdotool key --window) chooses for each event between the server's keyboard (while the window
// has the focus) and an event sent to it: the release then misses, the key stays down in the X
// server and repeats into whichever window takes the focus next, closing it as it opens. The
// repeats of a key held from before are no keystroke of the window's.
class EscapeKeystroke {
  public:
    enum class Step { none, pressed, completed };
    // What a key event is to the keystroke: none for other keys, repeats and a release whose
    // press was not seen; the caller takes (accepts) the press and the release that completes it.
    Step take(const QEvent* event);
    // A press from before the window was hidden completes nothing.
    void forget() { pressed_ = false; }

  private:
    bool pressed_ = false;
};

// Escape that nothing inside the widget takes runs the action, on its release after its press.
void onEscape(QWidget* widget, std::function<void()> action);
// The same closing the window, as its title-bar button does.
void closeOnEscape(QWidget* window);

}  // namespace daverost::platform
