#include "platform/SystemSound.h"

#include <canberra.h>

#include "platform/WorkQueue.h"

namespace daverost::platform {

void playSystemSound(const std::string& eventId) {
    // One thread and one context for the process: the context plays asynchronously and must
    // outlive the sound, and connecting to the sound server may block.
    static WorkQueue sounds("system-sound");
    sounds.async([eventId] {
        static ca_context* context = [] {
            ca_context* made = nullptr;
            return ca_context_create(&made) == CA_SUCCESS ? made : nullptr;
        }();
        if (!context) return;
        ca_context_play(context, 0, CA_PROP_EVENT_ID, eventId.c_str(), nullptr);
    });
}

}  // namespace daverost::platform
