/*
 * Takes files dragged onto a dashed area, hands them one by one to the send callback and shows how
 * sending stands. The hover flag lives in the application state: the drop area's drag handlers
 * write it, and refresh() copies it back into the area's look. refresh() runs once at construction
 * and again on the state's changed signal, and derives the highlight, the progress bar and the
 * bottom line from the state alone. Sending is put off to the event loop, so a drop is answered
 * before the first file goes out.
 */
#include "panel/DropZoneView.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "app/AppState.h"
#include "panel/PanelWidgets.h"
#include "panel/SheetWidgets.h"
#include "panel/TransferRowText.h"
#include "platform/qt/LiteralText.h"

namespace daverost::panel {

namespace {

// Keeps local files and leaves out other URLs, such as web links. Null data or data without URLs
// gives an empty list, which dragEnterEvent() takes as a reason to refuse the drag.
std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    if (data == nullptr || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    }
    return files;
}

// One line: a file's name, cut in the middle when the line is too narrow, so its end and the
// outcome after it stay whole.
class FileStatusLine : public QWidget {
  public:
    explicit FileStatusLine(QWidget* parent) : QWidget(parent) {
        setFont(systemFont(10));
        // With the Ignored policy the layout disregards the width hint, so a long file name can't
        // push the button beside it out of the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setText(const QString& name, const QString& outcome) {
        name_ = name;
        outcome_ = outcome;
        setToolTip(platform::literalToolTip(outcome.isEmpty() ? name : name + separator + outcome));
        update();
    }
    QSize sizeHint() const override { return {40, fontMetrics().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(color(ColorRole::secondary));
        const QString tail = outcome_.isEmpty() ? QString() : separator + outcome_;
        const int room = std::max(0, width() - fontMetrics().horizontalAdvance(tail));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(name_, Qt::ElideMiddle, room) + tail);
    }

  private:
    static inline const QString separator = QStringLiteral(" — ");
    QString name_;
    QString outcome_;
};

// The newest file sent to the phone, if any.
const TransferTaskItem* newestSent(const std::vector<TransferTaskItem>& transfers) {
    // Returns the first match, so it is the newest one only while the list runs from newest to
    // oldest. The pointer goes into the caller's vector and is good only as long as that vector is
    // unchanged.
    for (const auto& item : transfers) {
        if (item.direction == TransferDirection::toPhone) return &item;
    }
    return nullptr;
}

}  // namespace

// The dashed rounded area that takes dropped files; its hover state is the application state's.
class DropZoneView::DropArea : public QWidget {
  public:
    DropArea(DropZoneView* owner, QWidget* parent) : QWidget(parent), owner_(owner) { setAcceptDrops(true); }
    // A copy of the state's hover flag, written by refresh() and read when painting; the drag
    // handlers change the state instead.
    bool lit = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);  // the stroke stays inside
        QPainterPath path;
        path.addRoundedRect(box, 12, 12);
        painter.fillPath(path, lit ? color(ColorRole::blue, 0.12) : color(ColorRole::secondary, 0.05));
        QPen pen(lit ? color(ColorRole::blue) : color(ColorRole::secondary, 0.5), 2);
        pen.setDashPattern({3, 3});  // 6 on, 6 off at a width of 2
        painter.setPen(pen);
        painter.drawPath(path);
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        // Refusing here means the later drag events, the drop included, don't come for a drag that
        // carries no local file.
        if (localFiles(event->mimeData()).empty()) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        owner_->appState_.isDropTargeted = true;
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { owner_->appState_.isDropTargeted = false; }
    void dropEvent(QDropEvent* event) override {
        // A drop brings no leave event with it, so the flag has to be cleared here as well or the
        // area would stay lit.
        owner_->appState_.isDropTargeted = false;
        // Read now, because the mime data doesn't outlive the drag. The deferred call below owns
        // its copies of the list and of the callback, and with owner_ as its context it is dropped
        // if the view is destroyed first.
        auto files = localFiles(event->mimeData());
        event->acceptProposedAction();
        // After the drop has been answered, so the drag ends before any transfer starts.
        QTimer::singleShot(0, owner_, [send = owner_->actions_.sendFile, files = std::move(files)] {
            for (const auto& file : files) {
                if (send) send(file);
            }
        });
    }

  private:
    DropZoneView* owner_;
};

DropZoneView::DropZoneView(AppState& appState, Actions actions, QWidget* parent)
    : QWidget(parent), appState_(appState), actions_(std::move(actions)) {
    // The window that hosts the view takes its size from this, so a change here resizes the panel.
    setFixedSize(300, 185);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    dropArea_ = new DropArea(this, this);
    auto* inner = new QVBoxLayout(dropArea_);
    inner->setContentsMargins(12, 12, 12, 12);
    inner->setSpacing(6);
    inner->setAlignment(Qt::AlignCenter);
    symbol_ = new SymbolView(QStringLiteral("arrow.down.doc.fill"), 26, ColorRole::secondary, 1.0, dropArea_);
    inner->addWidget(symbol_, 0, Qt::AlignHCenter);
    auto* title = styledLabel(QStringLiteral("Upuść pliki tutaj z menedżera plików"), 12, QFont::DemiBold,
                              ColorRole::primary, dropArea_);
    title->setAlignment(Qt::AlignHCenter);
    inner->addWidget(title);
    auto* subtitle = styledLabel(QStringLiteral("Trafią od razu do Download w telefonie"), 10, QFont::Normal,
                                 ColorRole::secondary, dropArea_);
    subtitle->setAlignment(Qt::AlignHCenter);
    inner->addWidget(subtitle);
    column->addWidget(dropArea_, 1);

    progress_ = linearProgressBar(this);
    column->addWidget(progress_);

    auto* row = new QHBoxLayout;
    line_ = new FileStatusLine(this);
    row->addWidget(line_, 1);
    choose_ = sheetButton(QStringLiteral("Wybierz plik"), ButtonLook::bordered, this);
    choose_->setFont(systemFont(11));
    row->addWidget(choose_);
    column->addLayout(row);
    connect(choose_, &QPushButton::clicked, this, [this] {
        if (actions_.pickAndSend) actions_.pickAndSend();
    });

    // With this view as the context the connection ends when the view does. appState_ is a
    // reference, so the state has to outlive the view. The direct refresh() afterwards fills in
    // the state as it is now, without waiting for a first change.
    connect(&appState_, &AppState::changed, this, [this] { refresh(); });
    refresh();
}

void DropZoneView::refresh() {
    const bool lit = appState_.isDropTargeted.get();
    // The area is repainted only when the flag flips, since changed also arrives for other
    // reasons, such as progress.
    if (lit != dropArea_->lit) {
        dropArea_->lit = lit;
        dropArea_->update();
    }
    symbol_->setColor(lit ? ColorRole::blue : ColorRole::secondary);
    const auto progress = appState_.transferProgress.get();
    progress_->setVisible(progress.has_value());
    // Scaled to thousandths for a smooth bar: 0.425 becomes 425. Values outside 0 to 1 are
    // clamped, so 1.2 gives 1000.
    if (progress) progress_->setValue(static_cast<int>(std::clamp(*progress, 0.0, 1.0) * 1000));
    // What this panel is for, not the last line of any action: where sending stands.
    QString name;
    QString outcome;
    // The order decides what wins: a missing phone hides even an existing transfer, then comes the
    // newest sent file, and the general text is left for when nothing has been sent.
    if (!appState_.activeDevice->has_value()) {
        name = QStringLiteral("Brak połączonego telefonu");
    } else if (const TransferTaskItem* sent = newestSent(appState_.transfers.get())) {
        name = QString::fromStdString(sent->fileName);
        // The percentage is cut, not rounded: 0.999 reads 99%, so 100% doesn't appear early.
        outcome = sent->status == TransferState::inProgress
                      ? QStringLiteral("Wysyłanie… %1%").arg(static_cast<int>(sent->progress() * 100))
                      : transferOutcomeText(*sent);
    } else {
        name = QStringLiteral("Okno pozostaje otwarte nad menedżerem plików");
    }
    static_cast<FileStatusLine*>(line_)->setText(name, outcome);
    // Keeps the whole line, while the widget may draw the name shortened. The separator has to
    // match the one in FileStatusLine.
    lineText_ = outcome.isEmpty() ? name : name + QStringLiteral(" — ") + outcome;
}

QWidget* DropZoneView::dropArea() const {
    return dropArea_;
}
QString DropZoneView::bottomLine() const {
    return lineText_;
}
bool DropZoneView::progressShown() const {
    // Asks whether the bar would show if the view did, so the answer is right before the window is
    // on screen.
    return progress_->isVisibleTo(this);
}
bool DropZoneView::highlighted() const {
    return dropArea_->lit;
}

}  // namespace daverost::panel
