"""Known-answer vectors from fixed inputs, for the computer's tests to compare against."""

from __future__ import annotations

import base64

from . import beacon, tunnel

DEFAULT_PSK = bytes(range(32))
DEFAULT_CLIENT_SALT = bytes(range(0x40, 0x4C))
DEFAULT_SERVER_SALT = bytes(range(0x80, 0x8C))
DEFAULT_C2S = b"GET /mirel-api/apps HTTP/1.1\r\n\r\n"
DEFAULT_S2C = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK"
DEFAULT_BEACON_NONCE = bytes(range(0xA0, 0xAC))
DEFAULT_BEACON_TS = 1700000000000
DEFAULT_BEACON_BODY = {"device_id": "vector-phone", "device_name": "Vector", "service_port": 8080}


def known_answers(psk: bytes = DEFAULT_PSK, client_salt: bytes = DEFAULT_CLIENT_SALT,
                  server_salt: bytes = DEFAULT_SERVER_SALT, c2s: bytes = DEFAULT_C2S, s2c: bytes = DEFAULT_S2C,
                  beacon_nonce: bytes = DEFAULT_BEACON_NONCE, beacon_ts: int = DEFAULT_BEACON_TS,
                  beacon_body=None) -> dict:
    """Hex strings throughout (the key also in Base64). Records include their length prefix."""
    key = tunnel.derive_session_key(psk, client_salt, server_salt)
    body = DEFAULT_BEACON_BODY if beacon_body is None else beacon_body
    return {
        "psk_base64": base64.b64encode(psk).decode(),
        "psk": psk.hex(),
        "client_salt": client_salt.hex(),
        "server_salt": server_salt.hex(),
        "client_hello": (tunnel.MAGIC + client_salt).hex(),
        "session_key": key.hex(),
        "c2s_nonce_0": tunnel.record_nonce(tunnel.C2S, 0).hex(),
        "s2c_nonce_0": tunnel.record_nonce(tunnel.S2C, 0).hex(),
        "c2s_plaintext": c2s.hex(),
        "c2s_record_0": tunnel.seal_record(key, tunnel.C2S, 0, c2s).hex(),
        "c2s_record_1": tunnel.seal_record(key, tunnel.C2S, 1, c2s).hex(),
        "s2c_plaintext": s2c.hex(),
        "s2c_record_0": tunnel.seal_record(key, tunnel.S2C, 0, s2c).hex(),
        "empty_c2s_record_0": tunnel.seal_record(key, tunnel.C2S, 0, b"").hex(),
        "beacon_nonce": beacon_nonce.hex(),
        "beacon_ts_ms": beacon_ts,
        "beacon_plaintext": beacon.encode_body(body).hex(),
        "beacon_chacha": beacon.seal_beacon(psk, body, "chacha", beacon_ts, beacon_nonce).hex(),
        "beacon_aesgcm": beacon.seal_beacon(psk, body, "aesgcm", beacon_ts, beacon_nonce).hex(),
    }
