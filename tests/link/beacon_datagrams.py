"""Prints beacons sealed by the fake phone, one JSON line per case: {"name", "hex"}.
Arguments: key in hex, the test's "now" in ms since 1970, a second key in hex."""
import json
import sys

from fakephone.beacon import seal_beacon

key, now, other = bytes.fromhex(sys.argv[1]), int(sys.argv[2]), bytes.fromhex(sys.argv[3])
body = {"device_id": "p1", "device_name": "Pixel", "service_port": 8080}
cases = {
    "chacha": seal_beacon(key, body, "chacha", now),
    "aesgcm": seal_beacon(key, body, "aesgcm", now),
    "age 60000": seal_beacon(key, body, "chacha", now - 60000),
    "age 60001": seal_beacon(key, body, "chacha", now - 60001),
    "future 55000": seal_beacon(key, body, "chacha", now + 55000),
    "future 60000": seal_beacon(key, body, "aesgcm", now + 60000),
    "future 60001": seal_beacon(key, body, "aesgcm", now + 60001),
    "other key": seal_beacon(other, body, "chacha", now),
    "version 2": seal_beacon(key, body, "chacha", now, version=2),
    "magic QRVX": seal_beacon(key, body, "chacha", now, magic=b"QRVX"),
    "one-byte body": seal_beacon(key, b"{", "chacha", now),
    "array body": seal_beacon(key, [body], "aesgcm", now),
    "string body": seal_beacon(key, "\"text\"", "chacha", now),
    "not utf-8": seal_beacon(key, b'{"device_id":"\xff"}', "chacha", now),
    "empty object": seal_beacon(key, {}, "chacha", now),
}
for name, data in cases.items():
    print(json.dumps({"name": name, "hex": data.hex()}))
