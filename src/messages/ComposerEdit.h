#pragma once

#include <QPlainTextEdit>

namespace daverost {

// The message field: one line when empty, growing with its text to at most four lines, after
// which it scrolls. Return submits; Shift+Return starts a new line.
class ComposerEdit : public QPlainTextEdit {
    Q_OBJECT

  public:
    static constexpr int maxVisibleLines = 4;

    explicit ComposerEdit(QWidget* parent = nullptr);
    int visibleLines() const { return visibleLines_; }

  signals:
    void submitted();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitHeight();
    int visibleLines_ = 1;
};

}  // namespace daverost
