/*
 * Decides what a clipboard text means to the phone, without touching any state. clipboardTarget
 * tries a link, then a phone number, and falls back to a map search; isHandoffClipboardText
 * accepts just the first two, using the same tests. Limits are counted in user-perceived
 * characters, so an emoji made of several code points counts once.
 */
#include "app/PhoneActionRules.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include "platform/PercentEncoding.h"

namespace daverost {

namespace {

constexpr int maxPhoneNumberCharacters = 24;
constexpr int shownAddressCharacters = 24;
constexpr const char* mapsSearch = "https://www.google.com/maps/search/?api=1&query=";

// The user-perceived characters of the text.
int characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0) ++count;
    return count;
}

QString firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const auto next = finder.toNextBoundary();
        // A text shorter than count runs out of boundaries here, and end stays at its last one, so
        // the whole text is returned.
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

bool isLink(const std::string& text) {
    return text.starts_with("http://") || text.starts_with("https://");
}

}  // namespace

std::string trimmedText(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

std::optional<std::string> extractPhoneNumber(const std::string& text) {
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (characterCount(trimmed) > maxPhoneNumberCharacters) return std::nullopt;
    std::string number;
    int digits = 0;
    for (const auto c : trimmed.toUcs4()) {
        // Only ASCII digits pass, which makes the cast to char lossless; digits of other scripts
        // reject the text.
        if (c >= U'0' && c <= U'9') {
            ++digits;
            number += static_cast<char>(c);
        } else if (c == U'+') {
            number += '+';
        } else if (c != U' ' && c != U'(' && c != U')' && c != U'-') {
            return std::nullopt;
        }
    }
    // "+48 (601) 123-456" has 11 digits and gives "+48601123456"; "12-34-56" has 6 and gives
    // nothing.
    if (digits < 7 || digits > 15) return std::nullopt;
    return number;
}

ClipboardTarget clipboardTarget(const std::string& trimmed) {
    if (isLink(trimmed)) return {trimmed, "Otwarto link na telefonie"};
    if (const auto number = extractPhoneNumber(trimmed))
        return {"tel:" + *number, "Otwarto numer " + *number + " na telefonie"};
    // Only unreserved marks stay: an "&", "=" or "#" of the address must not end the query.
    const std::string shown =
        firstCharacters(QString::fromStdString(trimmed), shownAddressCharacters).toStdString();
    return {mapsSearch + platform::percentEncode(trimmed, platform::unreservedMarks),
            "Otwarto „" + shown + "” na telefonie"};
}

bool isHandoffClipboardText(const std::string& text) {
    const std::string trimmed = trimmedText(text);
    // The untrimmed text will do for the number test, which trims for itself.
    return isLink(trimmed) || extractPhoneNumber(text).has_value();
}

}  // namespace daverost
