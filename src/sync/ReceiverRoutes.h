#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "link/PhoneNotificationItem.h"
#include "platform/Bytes.h"

namespace daverost {
class AppStateServices;
class MacSyncManager;
}  // namespace daverost

namespace daverost::sync {

class BannerPresenter;

namespace route {
inline constexpr const char* upload = "/mirel-api/upload";
inline constexpr const char* clipboardImage = "/mirel-api/clipboard-image";
inline constexpr const char* clipboard = "/mirel-api/clipboard";
inline constexpr const char* openUrl = "/mirel-api/open-url";
inline constexpr const char* callState = "/mirel-api/call-state";
inline constexpr const char* notification = "/mirel-api/notification";
inline constexpr const char* notificationsSummary = "/mirel-api/notifications-summary";
inline constexpr const char* handoffToMac = "/mirel-api/handoff-to-mac";
}  // namespace route

enum class ReplyStatus { ok, unauthorized, notFound, writeFailed };

// The whole reply: status line, Content-Length, Connection: close, and the short text body.
std::string formatReply(ReplyStatus status);

// Most body bytes read for a route other than upload.
std::size_t bodyLimitFor(const std::string& path);

// Runs on the connection's thread once the body is read: parses it and hands the route's effect
// to the main thread (not waiting for it). Every known route answers ok, whatever its input.
// `bodyComplete` is false when fewer bytes came than the request announced: an image cut short
// is not put on the clipboard.
ReplyStatus routeRequest(MacSyncManager& manager, const std::string& path, const Bytes& body,
                         bool bodyComplete = true);

// After a received file was written and answered: status line, banner, file shown in the file
// manager, on what `manager` was given.
void scheduleUploadReceived(const MacSyncManager& manager, const std::filesystem::path& file);

// What a phone notification carries, read at the receiver.
struct NotificationInput {
    std::string app;
    std::string title;
    std::string text;
    std::string package;
    bool canReply = false;
    std::optional<std::string> replyKey;
    std::optional<std::string> notifKey;
    bool isCall = false;
};

// Nothing when the body is not a JSON object.
std::optional<NotificationInput> parseNotification(const Bytes& body);
// Whether the notification is an incoming call, from its title, text and package.
bool isCallNotification(const std::string& title, const std::string& text, const std::string& package);

struct NotificationsSummary {
    std::vector<NotificationCount> counts;  // larger count first, then by app name
    std::int64_t total = 0;
    std::optional<std::vector<PhoneNotificationItem>> recent;
};
std::optional<NotificationsSummary> parseNotificationsSummary(const Bytes& body, TimePoint now);

// The main-thread halves, on the given application state (nothing happens without one) and
// banner (no card without one).
void applyNotification(AppStateServices* state, BannerPresenter* banner, const NotificationInput& input,
                       TimePoint now);
void applyNotificationsSummary(AppStateServices* state, const NotificationsSummary& summary);

// The link to open, trimmed, when it is an http or https URL that parses; and the text for the
// status line (its host, else the link).
struct OpenableLink {
    std::string url;
    std::string shownAs;
};
std::optional<OpenableLink> openableLink(const Bytes& body);

}  // namespace daverost::sync
