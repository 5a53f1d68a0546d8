/*
 * Shows a fixed list of bilingual cards in a scrolling column above a footer with two buttons. The
 * constructor builds the labels and buttons without text, and refresh() then fills them in the
 * language that the application state picks. The same refresh runs on every change signal of that
 * state, so a language switch rewrites the texts in place and keeps the widgets. The card list and
 * the two label vectors share one order, which is what lets refresh() match them by index.
 */
#include "panel/HelpGuideView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "panel/PanelWidgets.h"
#include "panel/SheetWidgets.h"
#include "panel/ThinScrollBar.h"

namespace daverost::panel {

// The list is built on the first call and shared by all later ones. Each entry gives the symbol
// name, then the title in Polish and English, then the body in the same order; swapping two
// strings would still compile and show the wrong language. Neighbouring literals are joined
// without a separator, so a space at a break has to be inside one of them.
const std::vector<HelpGuideView::Card>& HelpGuideView::cards() {
    static const std::vector<Card> list{
        {"qrcode", "1. Kod QR (Wi-Fi — podstawa)", "1. QR Code (Wi-Fi — Essential)",
         "Skanujesz raz z telefonu. Włącza szyfrowane (AES-256-GCM) połączenie Wi-Fi dla plików w menedżerze "
         "plików, wspólnego schowka, powiadomień, SMS i odbierania połączeń.",
         "Scan once from your phone. Enables encrypted (AES-256-GCM) Wi-Fi for files in the file manager, "
         "shared "
         "clipboard, notifications, SMS, and incoming calls."},
        {"cable.connector", "2. Kabel USB-C (szybkie połączenie przewodowe)",
         "2. USB-C Cable (Fast Wired Connection)",
         "Podpinasz kabel i masz stabilny transfer plików. Z włączonym „Debugowaniem USB” w telefonie "
         "działają też "
         "natychmiast Pulpit, Aplikacje i Zrzuty ekranu.",
         "Plug in USB-C for fast, stable transfers. With USB Debugging enabled on your phone, Desktop, Apps, "
         "and "
         "Screenshots work immediately."},
        {"antenna.radiowaves.left.and.right", "3. ADB Wi-Fi (opcjonalne — bezprzewodowy Pulpit)",
         "3. ADB Wi-Fi (Optional — Wireless Desktop)",
         "Potrzebne tylko wtedy, gdy chcesz używać Pulpitu telefonu, okien aplikacji i zrzutów ekranu bez "
         "kabla. "
         "Włącz „Debugowanie bezprzewodowe” na telefonie i kliknij „ADB Wi-Fi” w menu.",
         "Only needed if you want Phone Desktop, app windows, and screenshots wirelessly. Enable Wireless "
         "Debugging "
         "on your phone and click ADB Wi-Fi in the menu."},
        {"keyboard", "4. Skróty klawiszowe i prywatność", "4. Shortcuts & Privacy",
         "• Super+Shift+A — Otwórz aplikację z telefonu w osobnym oknie\n• Super+Shift+H — Przejmij aktywną "
         "aplikację z telefonu\n• Super+Shift+S — Zrzut ekranu telefonu prosto do schowka "
         "komputera\n\nPołączenie "
         "bezpośrednie — żadne dane nie trafiają do chmury.",
         "• Super+Shift+A — Open a phone app in a separate window\n• Super+Shift+H — Take over the active "
         "phone "
         "app\n• Super+Shift+S — Capture phone screenshot to the computer's clipboard\n\nDirect local "
         "connection — "
         "zero cloud servers."},
    };
    return list;
}

HelpGuideView::HelpGuideView(AppState& appState, std::function<void()> openWizard,
                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), appState_(appState) {
    // The window controller passes the same 540 by 530 to its window, so a change of size has to
    // be made in both places.
    setFixedSize(540, 530);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport instead of keeping its own. With the
    // horizontal bar off, anything wider would be cut off with no way to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBar(new ThinScrollBar(scroll));
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 2);
    heading->setSpacing(10);
    heading->addWidget(
        new SymbolView(QStringLiteral("book.closed.fill"), 20, ColorRole::accent, 1.0, content));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    heading_ = styledLabel(QString(), 16, QFont::Bold, ColorRole::primary, content);
    subheading_ = styledLabel(QString(), 11.5, QFont::Normal, ColorRole::secondary, content);
    titles->addWidget(heading_);
    titles->addWidget(subheading_);
    heading->addLayout(titles, 1);
    rows->addLayout(heading);

    // One box per card. Each pass adds exactly one title and one body label, so entry i of both
    // vectors belongs to cards()[i].
    for (const Card& card : cards()) {
        auto* box = new FilledBox(0.04, 10, QMargins(12, 12, 12, 12), 0, content);
        auto* row = new QHBoxLayout;
        row->setSpacing(11);
        auto* icon = new SymbolView(QString::fromUtf8(card.icon), 15, ColorRole::accent, 1.0, box);
        icon->setBoxWidth(22);
        icon->setContentsMargins(0, 1, 0, 0);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        titles_.push_back(styledLabel(QString(), 12.5, QFont::DemiBold, ColorRole::primary, box, true));
        bodies_.push_back(styledLabel(QString(), 11.5, QFont::Normal, ColorRole::secondary, box, true));
        texts->addWidget(titles_.back());
        texts->addWidget(bodies_.back());
        row->addLayout(texts, 1);
        box->column()->addLayout(row);
        rows->addWidget(box);
    }
    // Takes any height left over, so that the boxes stay packed at the top instead of being spread
    // out.
    rows->addStretch(1);
    scroll->setWidget(content);
    // Only the scroll area has a stretch factor, so it absorbs the remaining height while the
    // divider and footer stay visible below it.
    column->addWidget(scroll, 1);
    column->addWidget(dividerLine(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 12, 18, 12);
    wizard_ = sheetButton(QString(), ButtonLook::standard, this);
    close_ = sheetButton(QString(), ButtonLook::prominent, this);
    footer->addWidget(wizard_);
    footer->addStretch(1);
    footer->addWidget(close_);
    column->addLayout(footer);
    // The view doesn't close itself on either button: closing is up to the callbacks, and an empty
    // one makes its button do nothing.
    connect(wizard_, &QPushButton::clicked, this, [openWizard = std::move(openWizard)] {
        if (openWizard) openWizard();
    });
    connect(close_, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose) onClose();
    });

    // With this view as the context object, the connection ends when the view is destroyed, so a
    // later change can't reach deleted labels. The state is held by reference and has to outlive
    // the view's use of it.
    connect(&appState_, &AppState::changed, this, [this] { refresh(); });
    // Has to come after all the widgets are built, because refresh() uses every label and both
    // buttons without a null check.
    refresh();
}

void HelpGuideView::refresh() {
    // Picks one of the two texts through the application state and converts the UTF-8 result to a
    // QString, which the Polish letters depend on.
    const auto t = [this](const char* polish, const char* english) {
        return QString::fromStdString(appState_.t(polish, english));
    };
    heading_->setText(t("Przewodnik Daverost", "Daverost Guide"));
    subheading_->setText(t("Co do czego służy — w skrócie", "Quick overview of how it works"));
    // The bound comes from cards(), not from the vectors. This holds because the constructor
    // filled them from the same unchanging list, so the indexes run from 0 to 3 for the four
    // cards.
    for (std::size_t i = 0; i < cards().size(); ++i) {
        titles_[i]->setText(t(cards()[i].titlePolish, cards()[i].titleEnglish));
        bodies_[i]->setText(t(cards()[i].bodyPolish, cards()[i].bodyEnglish));
    }
    wizard_->setText(t("Uruchom kreator", "Open Wizard"));
    close_->setText(t("Zamknij", "Close"));
}

QString HelpGuideView::heading() const {
    return heading_->text();
}
QString HelpGuideView::subheading() const {
    return subheading_->text();
}
// at() checks the index: 0 to 3 are valid, and 4 or more throws std::out_of_range.
QString HelpGuideView::cardTitle(std::size_t index) const {
    return titles_.at(index)->text();
}
QString HelpGuideView::cardBody(std::size_t index) const {
    return bodies_.at(index)->text();
}

}  // namespace daverost::panel
