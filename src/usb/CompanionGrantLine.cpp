/*
 * Holds the one shell line that grants the companion app its permissions and its notification
 * access.
 */
#include "usb/CompanionGrantLine.h"

namespace daverost {

// The commands are joined with semicolons, so a refused grant doesn't stop the next one, and the
// closing true makes the line's exit status 0.
const std::string companionGrantLine =
    "pm grant com.quorvane.app android.permission.WRITE_SECURE_SETTINGS 2>/dev/null; "
    "pm grant com.quorvane.app android.permission.READ_SMS 2>/dev/null; "
    "pm grant com.quorvane.app android.permission.SEND_SMS 2>/dev/null; "
    "pm grant com.quorvane.app android.permission.READ_CONTACTS 2>/dev/null; "
    "pm grant com.quorvane.app android.permission.CALL_PHONE 2>/dev/null; "
    "cmd notification allow_listener "
    "com.quorvane.app/com.quorvane.app.core.sync.NotificationMirrorService 2>/dev/null; true";

}  // namespace daverost
