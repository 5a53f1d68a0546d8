// Prints pairing URLs for hostile computer names, one JSON line each, for an independent URL
// parser to decode (check_pairing_urls.py).
#include <iostream>

#include <nlohmann/json.hpp>

#include "link/DeviceModels.h"

int main() {
    const char* names[] = {
        "Tom & Jerry", "a&psk=x", "x=y",          "#frag",     "100%",  "zażółć gęślą jaźń", "a+b",
        "say \"hi\"",  "it's",    "two  spaces",  "what?/;:@", "[::1]", "tab\there",         "€ and 日本",
        "%41%3D",      "",        "key=AAAA&v=2",
    };
    const char* key = "+/+/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA8=";
    for (const char* name : names) {
        const daverost::PairingPayload payload{1, name, name, key, "192.168.0.7"};
        std::cout << nlohmann::json{{"name", name},
                                    {"key", key},
                                    {"ip", "192.168.0.7"},
                                    {"url", payload.toUriString()}}
                         .dump()
                  << "\n";
    }
}
