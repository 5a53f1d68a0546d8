/*
 * Turns a request from the phone into an effect on the computer: clipboard content, an opened
 * link, a banner or a change in the application state. Parsing runs on the caller's thread and
 * yields plain values; lambdas posted to the main queue then apply them, so the state's setters,
 * the pasteboard and the banner are used from there. A body that does not parse posts nothing and
 * still gets the ok reply. Missing or wrongly typed JSON fields mostly become defaults instead of
 * failing the request. The notification functions that need the time take it as an argument, so
 * they depend on no clock.
 */
#include "sync/ReceiverRoutes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "link/AppStateServices.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/PercentEncoding.h"
#include "platform/UrlOpener.h"
#include "sync/AsciiLink.h"
#include "sync/BannerPresenter.h"
#include "sync/MacSyncManager.h"
#include "sync/TextRules.h"

namespace daverost::sync {

namespace {

using nlohmann::json;

// Both limits count bytes. An image gets the larger one because it arrives as raw PNG data, while
// the other bodies are short JSON texts.
constexpr std::size_t clipboardImageLimit = 6'000'000;
constexpr std::size_t bodyLimit = 2'000'000;
// Measured from the time of the entry already in the recent list; a dropped repeat does not move
// that time.
constexpr auto duplicateWindow = std::chrono::seconds(10);
constexpr std::size_t keptNotifications = 5;

// The last argument of parse turns exceptions off, so malformed text comes back as a discarded
// value. Arrays and bare values are refused too, which lets the callers use find() with a key on
// the result.
std::optional<json> parseObject(const Bytes& body) {
    json value = json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// A missing key and a value of another type give the same empty result, so a caller's value_or
// covers both: for {"title": 5} the title counts as absent.
std::optional<std::string> stringValue(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A JSON number that is a whole number within the 64-bit range.
std::optional<std::int64_t> integerValue(const json& value) {
    // The library reports unsigned numbers as integers too. One above the signed maximum, such as
    // 9223372036854775808, is refused here because get<std::int64_t> would turn it negative.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bounds are -2^63 and 2^63. The upper one is excluded because 2^63 itself does not
        // fit, and casting a double outside the range is undefined behaviour. So 3.0 gives 3,
        // while 3.5 and 1e30 give nothing.
        if (std::isfinite(d) && std::floor(d) == d && d >= -9.2233720368547758e18 &&
            d < 9.2233720368547758e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

// Strict about the type: "true" in quotes or the number 1 counts as absent.
std::optional<bool> booleanValue(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

bool contains(const std::string& haystack, const char* needle) {
    return haystack.find(needle) != std::string::npos;
}

void setStatus(AppStateServices* state, const std::string& text) {
    if (state) state->setLastTransferStatus(text);
}

// The host of an absolute http(s) URL that is valid URI syntax; "" when it has none. Nothing
// when the text does not parse.
std::optional<std::string> urlHost(const std::string& url) {
    if (!platform::isPercentEncodedText(url, platform::uriMarks)) return std::nullopt;
    const auto schemeEnd = url.find(':');
    std::string rest = url.substr(schemeEnd + 1);
    if (rest.rfind("//", 0) != 0) return std::string();
    rest = rest.substr(2);
    std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host;
    // An IPv6 address stands in brackets because it contains colons itself. "[::1]:8080" gives the
    // host "::1", then ":8080" loses its colon and the remaining "8080" must be digits. Anything
    // but a port after the bracket fails the parse.
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty() && after[0] != ':') return std::nullopt;
        authority = after.empty() ? std::string() : after;
        if (!authority.empty()) authority = authority.substr(1);
        if (authority.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return host;
    }
    const auto colon = authority.find(':');
    // Without a colon the position is npos, and substr then takes the whole authority as the host.
    host = authority.substr(0, colon);
    if (host.find_first_of("[]") != std::string::npos) return std::nullopt;
    // An empty port passes, as in "example.com:", because a search in an empty string finds no
    // wrong character; "example.com:80a" fails.
    if (colon != std::string::npos &&
        authority.substr(colon + 1).find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return host;
}

}  // namespace

// The length is computed from the same text that is appended, so the two can't drift apart when a
// message changes. The ok case relies on the initial values of both pointers.
std::string formatReply(ReplyStatus status) {
    const char* line = "200 OK";
    const char* body = "OK";
    switch (status) {
        case ReplyStatus::ok:
            break;
        case ReplyStatus::unauthorized:
            line = "401 Unauthorized";
            body = "Unauthorized";
            break;
        case ReplyStatus::notFound:
            line = "404 Not Found";
            body = "Not Found";
            break;
        case ReplyStatus::writeFailed:
            line = "500 Internal Server Error";
            body = "Write failed";
            break;
    }
    const std::string text(body);
    return std::string("HTTP/1.1 ") + line + "\r\nContent-Length: " + std::to_string(text.size()) +
           "\r\nConnection: close\r\n\r\n" + text;
}

// The path is compared exactly, and an unknown path gets the smaller limit too, since the limit is
// asked for before the route is known to exist.
std::size_t bodyLimitFor(const std::string& path) {
    return path == route::clipboardImage ? clipboardImageLimit : bodyLimit;
}

// The words searched for are in lower case, hence the lowering of all three inputs. The order of
// the tests decides the result: words for missed and ended calls win over the package, because a
// dialer app posts those notifications too. With the package "com.android.dialer", the title
// "Missed call" gives false and "Anna" gives true.
bool isCallNotification(const std::string& title, const std::string& text, const std::string& package) {
    const std::string t = unicodeLower(title);
    const std::string x = unicodeLower(text);
    const std::string p = unicodeLower(package);
    if (contains(t, "nieodebrane") || contains(t, "missed") || contains(x, "nieodebrane") ||
        contains(x, "missed")) {
        return false;
    }
    if (contains(t, "zakończon") || contains(x, "zakończon")) return false;
    for (const char* word : {"telephony", "incallui", "dialer", "telecom"}) {
        if (contains(p, word)) return true;
    }
    // Checked in the title alone: a message that merely mentions a call in its text must not ring
    // as one.
    return contains(t, "połączenie");
}

// Defaults build on each other: without a title the app name is used, and without an app name
// "Android" serves for both. They replace absent values, not empty strings, so an empty title
// stays empty here and is handled when the banner is filled. The call test comes last because it
// reads the filled fields.
std::optional<NotificationInput> parseNotification(const Bytes& body) {
    const auto object = parseObject(body);
    if (!object) return std::nullopt;
    NotificationInput input;
    input.app = stringValue(*object, "app").value_or("Android");
    input.title = stringValue(*object, "title").value_or(input.app);
    input.text = stringValue(*object, "text").value_or("");
    input.package = stringValue(*object, "package").value_or("");
    input.canReply = booleanValue(*object, "canReply").value_or(false);
    input.replyKey = stringValue(*object, "replyKey");
    input.notifKey = stringValue(*object, "notifKey");
    input.isCall = isCallNotification(input.title, input.text, input.package);
    return input;
}

std::optional<NotificationsSummary> parseNotificationsSummary(const Bytes& body, TimePoint now) {
    const auto object = parseObject(body);
    if (!object) return std::nullopt;
    NotificationsSummary summary;
    if (const auto it = object->find("total"); it != object->end())
        summary.total = integerValue(*it).value_or(0);
    if (const auto it = object->find("counts"); it != object->end() && it->is_object()) {
        // Entries below 1 or without a whole number are skipped one by one: {"A": 2, "B": 5, "C":
        // 0} ends, after the sort, as B 5, A 2.
        for (const auto& [app, value] : it->items()) {
            const auto count = integerValue(value);
            if (count && *count >= 1) summary.counts.push_back({app, *count});
        }
    }
    std::sort(summary.counts.begin(), summary.counts.end(),
              [](const NotificationCount& a, const NotificationCount& b) {
                  // The name breaks ties, so equal counts keep the same order from one summary to
                  // the next; std::sort alone does not promise that.
                  if (a.count != b.count) return a.count > b.count;
                  return a.app < b.app;
              });
    if (const auto it = object->find("recent"); it != object->end() && it->is_array()) {
        std::vector<PhoneNotificationItem> recent;
        // One element that is not an object discards the whole list, and `recent` then stays
        // unset. The counts and the total are kept all the same.
        bool allObjects = true;
        for (const auto& element : *it) {
            if (!element.is_object()) {
                allObjects = false;
                break;
            }
            PhoneNotificationItem item;
            item.app = stringValue(element, "app").value_or("Android");
            item.title = stringValue(element, "title").value_or(item.app);
            item.text = stringValue(element, "text").value_or("");
            // Items carry the time of the summary, not one sent by the phone, so they all share
            // the same date.
            item.date = now;
            if (auto package = stringValue(element, "package"); package && !package->empty())
                item.packageName = package;
            recent.push_back(std::move(item));
        }
        if (allObjects) summary.recent = std::move(recent);
    }
    return summary;
}

// Adds the notification to the recent list and shows its banner, unless one of the early returns
// applies; those skip both. The list is updated even when there is no banner to show.
void applyNotification(AppStateServices* s, BannerPresenter* banner, const NotificationInput& input,
                       TimePoint now) {
    if (!s || !s->notificationsEnabled()) return;
    if (input.isCall && banner && banner->isShowingAnsweredCall()) return;
    auto items = s->recentNotifications();
    for (const auto& item : items) {
        // The app name takes no part in the comparison. With the first copy at 0 s, a repeat at 6
        // s is dropped, and one at 12 s is shown because the kept entry is still dated 0 s.
        // Exactly 10 s apart is no longer a duplicate.
        if (item.title == input.title && item.text == input.text &&
            item.packageName.value_or("") == input.package && now - item.date < duplicateWindow) {
            return;
        }
    }
    PhoneNotificationItem item;
    item.app = input.app;
    item.title = input.title;
    item.text = input.text;
    item.date = now;
    item.notifKey = input.notifKey;
    if (!input.package.empty()) item.packageName = input.package;
    // Newest first, so the entry dropped below is the oldest. One is added per call, so removing
    // one is enough to keep the list at its limit.
    items.insert(items.begin(), std::move(item));
    if (items.size() > keptNotifications) items.pop_back();
    s->setRecentNotifications(std::move(items));

    BannerRequest request;
    request.title = (input.title == input.app || input.title.empty()) ? input.app : input.title;
    request.body = input.text.empty() ? "Nowe powiadomienie" : input.text;
    request.isCall = input.isCall;
    // The key is passed on only when the phone says a reply is possible; a key without that flag
    // is left out of the request.
    request.replyKey = input.canReply ? input.replyKey : std::nullopt;
    request.notifKey = input.notifKey;
    request.appName = input.app;
    if (!input.package.empty()) request.packageName = input.package;
    if (banner) banner->show(request);
}

// Replaces the counts and the total on each call, but fills the recent list only when it is empty.
void applyNotificationsSummary(AppStateServices* s, const NotificationsSummary& summary) {
    if (!s) return;
    s->setNotificationCounts(summary.counts);
    std::int64_t sum = 0;
    for (const auto& entry : summary.counts) {
        // Absurd counts must not overflow: the sum saturates.
        sum = entry.count > std::numeric_limits<std::int64_t>::max() - sum
                  ? std::numeric_limits<std::int64_t>::max()
                  : sum + entry.count;
    }
    // The larger figure wins: counts of 3 and 2 with a total of 7 give 7, and with a total of 4
    // they give 5. A missing total was parsed as 0 and so yields to the sum.
    s->setTotalNotificationCount(std::max(sum, summary.total));
    // Entries gathered from single notifications carry their keys and arrival times, which the
    // summary's items lack, so a list that has content is not replaced.
    if (summary.recent && !summary.recent->empty() && s->recentNotifications().empty()) {
        s->setRecentNotifications(*summary.recent);
    }
}

std::optional<OpenableLink> openableLink(const Bytes& body) {
    const auto object = parseObject(body);
    if (!object) return std::nullopt;
    const auto url = stringValue(*object, "url");
    if (!url) return std::nullopt;
    const std::string trimmed = trimWhitespaceAndNewlines(*url);
    if (trimmed.rfind("http://", 0) != 0 && trimmed.rfind("https://", 0) != 0) return std::nullopt;
    // Links are shared as people read them ("…/wiki/Łódź"): checked and opened in URI syntax.
    const auto link = asciiLink(trimmed);
    const auto host = link ? urlHost(*link) : std::nullopt;
    if (!host) return std::nullopt;
    return OpenableLink{*link, host->empty() ? *link : *host};
}

ReplyStatus routeRequest(MacSyncManager& manager, const std::string& path, const Bytes& body,
                         bool bodyComplete) {
    using platform::postToMain;
    // The posted lambdas hold this pointer, and some also a reference to the manager, so both must
    // still exist when the main queue gets to them. Bodies and parsed values are copied or moved
    // in, because the caller's buffer may be gone by then.
    AppStateServices* const appState = manager.appState();
    if (path == route::clipboardImage) {
        if (!body.empty() && bodyComplete) {
            postToMain([&manager, appState, body] {
                // The setting is read on the main queue when the effect is due, so turning the
                // sync off also stops an image that is already queued.
                if (!appState || !appState->clipboardSyncEnabled()) return;
                auto& pasteboard = manager.pasteboard();
                pasteboard.writePng(body);
                // Read after the write, so that the stored count includes the change just made
                // here.
                manager.setLastChangeCount(pasteboard.changeCount());
                setStatus(appState, "Zsynchronizowano obraz w schowku");
            });
        }
    } else if (path == route::clipboard) {
        const auto object = parseObject(body);
        const auto text = object ? stringValue(*object, "text") : std::nullopt;
        if (text && !text->empty()) {
            postToMain([&manager, appState, text = *text] {
                if (!appState || !appState->clipboardSyncEnabled()) return;
                manager.rememberClipboardFromPhone(text);
                auto& pasteboard = manager.pasteboard();
                pasteboard.writeText(text);
                manager.setLastChangeCount(pasteboard.changeCount());
                setStatus(appState, "Zsynchronizowano schowek z telefonu");
            });
        }
    } else if (path == route::openUrl) {
        if (auto link = openableLink(body)) {
            postToMain([appState, opener = manager.urlOpener(), link = std::move(*link)] {
                opener->open(link.url, [appState, shownAs = link.shownAs](bool opened) {
                    setStatus(appState, opened ? "Otwarto link z telefonu: " + shownAs
                                               : "Nie udało się otworzyć linku z telefonu: " + shownAs);
                });
            });
        }
    } else if (path == route::callState) {
        const auto object = parseObject(body);
        if (auto callState = object ? stringValue(*object, "state") : std::nullopt) {
            postToMain([banner = manager.banner(), callState = *callState] {
                if (banner) banner->handleRemoteCallState(callState);
            });
        }
    } else if (path == route::notification) {
        if (auto input = parseNotification(body)) {
            postToMain([appState, banner = manager.banner(), input = std::move(*input)] {
                // Dated when the main queue applies it, so the duplicate check compares times
                // taken in the order in which the list changes.
                applyNotification(appState, banner.get(), input, std::chrono::system_clock::now());
            });
        }
    } else if (path == route::notificationsSummary) {
        if (auto summary = parseNotificationsSummary(body, std::chrono::system_clock::now())) {
            postToMain(
                [appState, summary = std::move(*summary)] { applyNotificationsSummary(appState, summary); });
        }
    } else if (path == route::handoffToMac) {
        // The body is not looked at: the request itself is the signal.
        postToMain([appState] {
            if (appState) appState->takeoverPhoneAppOnMac(true);
        });
    } else {
        // The upload path ends here as well if it is passed in; the server handles it before
        // calling this function, since its body goes to a file.
        return ReplyStatus::notFound;
    }
    return ReplyStatus::ok;
}

void scheduleUploadReceived(const MacSyncManager& manager, const std::filesystem::path& file) {
    platform::postToMain(
        [state = manager.appState(), banner = manager.banner(), opener = manager.urlOpener(), file] {
            const std::string name = file.filename().string();
            setStatus(state, "Odebrano: " + name);
            BannerRequest request;
            request.title = name.empty() ? "Odebrano plik z telefonu" : name;
            // The download folder's own name, as the file manager shows it.
            const auto folder = file.parent_path();
            // A file directly under the root has the parent "/", whose filename() is empty, so the
            // full path is shown instead. For "/home/u/Downloads/a.txt" the name is "Downloads".
            const std::string folderName =
                folder.filename().empty() ? folder.string() : folder.filename().string();
            request.body = "Zapisano w folderze " + folderName;
            request.appName = "Odebrano plik z telefonu";
            if (banner) banner->show(request);
            // A failure here is only logged: the file is already stored and the banner has been
            // requested.
            opener->reveal(file, [](bool shown) {
                if (!shown) platform::log("ReceiverRoutes", "Nie udało się pokazać odebranego pliku");
            });
        });
}

}  // namespace daverost::sync
