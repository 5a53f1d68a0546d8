"""Discovery beacons as the phone sends them.

Datagram: b"QRVN" | version 1 (1 byte) | nonce (12) | time in ms since 1970, u64 big-endian (8)
          | ciphertext of the JSON body | tag (16)
AEAD:     ChaCha20-Poly1305 or AES-256-GCM with the 32-byte pre-shared key and the nonce above;
          additional data = magic (bytes 0-3) + b"\\x01" + timestamp bytes (17-24).
"""

from __future__ import annotations

import json
import os
import socket
import time

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305

MAGIC = b"QRVN"
VERSION = 1
NONCE_LEN = 12
HEADER_LEN = 25
TAG_LEN = 16
MIN_LEN = HEADER_LEN + 1 + TAG_LEN
MAX_CLOCK_DRIFT_MS = 60000
CIPHERS = {"chacha": ChaCha20Poly1305, "aesgcm": AESGCM}


class BeaconError(Exception):
    pass


def now_ms() -> int:
    return int(time.time() * 1000)


def beacon_aad(magic: bytes, ts_bytes: bytes) -> bytes:
    return bytes(magic) + bytes([VERSION]) + bytes(ts_bytes)


def encode_body(body) -> bytes:
    if isinstance(body, (bytes, bytearray)):
        return bytes(body)
    if isinstance(body, str):
        return body.encode("utf-8")
    return json.dumps(body, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def seal_beacon(psk: bytes, body, cipher: str = "chacha", ts_ms: int | None = None,
                nonce: bytes | None = None, version: int = VERSION, magic: bytes = MAGIC) -> bytes:
    """One datagram. `body`: a JSON value (dict, list, ...), a str or raw bytes, so tests can
    send malformed plaintexts; `version` and `magic` only change the header bytes."""
    if cipher not in CIPHERS:
        raise ValueError(f"cipher must be one of {sorted(CIPHERS)}")
    ts_ms = now_ms() if ts_ms is None else ts_ms
    nonce = os.urandom(NONCE_LEN) if nonce is None else bytes(nonce)
    if len(nonce) != NONCE_LEN:
        raise ValueError("nonce must be 12 bytes")
    ts = (ts_ms % (1 << 64)).to_bytes(8, "big")
    sealed = CIPHERS[cipher](bytes(psk)).encrypt(nonce, encode_body(body), beacon_aad(magic, ts))
    return bytes(magic) + bytes([version]) + nonce + ts + sealed


def open_beacon(psk: bytes, data: bytes, now: int | None = None, max_drift_ms: int | None = MAX_CLOCK_DRIFT_MS):
    """Opens a datagram as the computer should (without the replay cache): returns
    (JSON object, cipher name, timestamp ms, nonce). Raises BeaconError."""
    if len(data) < MIN_LEN:
        raise BeaconError("too short")
    if data[:4] != MAGIC:
        raise BeaconError("bad magic")
    if data[4] != VERSION:
        raise BeaconError("bad version")
    nonce, ts_bytes = data[5:17], data[17:25]
    ts = int.from_bytes(ts_bytes, "big")
    if max_drift_ms is not None:
        now = now_ms() if now is None else now
        if abs(now - ts) > max_drift_ms:
            raise BeaconError("timestamp out of window")
    aad = beacon_aad(data[:4], ts_bytes)
    for name in ("chacha", "aesgcm"):
        try:
            plain = CIPHERS[name](bytes(psk)).decrypt(nonce, bytes(data[25:]), aad)
            obj = json.loads(plain.decode("utf-8"))
        except (InvalidTag, ValueError):
            continue
        if isinstance(obj, dict):
            return obj, name, ts, nonce
    raise BeaconError("does not open")


def send_datagram(data: bytes, port: int, host: str = "127.0.0.1") -> None:
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.sendto(data, (host, port))


class Beacon:
    """The fields of one phone's beacons. A field set to None is left out of the body."""

    def __init__(self, psk: bytes, device_id: str = "fake-phone-1", device_name: str = "Fake Phone",
                 service_port: int = 8080, auth_token: str | None = None, **extra):
        self.psk = bytes(psk)
        self.fields = {"device_id": device_id, "device_name": device_name, "service_port": service_port}
        if auth_token is not None:
            self.fields["auth_token"] = auth_token
        self.fields.update(extra)

    def body(self) -> dict:
        return {k: v for k, v in self.fields.items() if v is not None}

    def seal(self, cipher: str = "chacha", ts_ms: int | None = None, age_ms: int = 0,
             nonce: bytes | None = None, body=None, **header) -> bytes:
        """`age_ms` backdates the timestamp (negative: in the future); `body` replaces the fields."""
        ts = (now_ms() if ts_ms is None else ts_ms) - age_ms
        return seal_beacon(self.psk, self.body() if body is None else body, cipher, ts, nonce, **header)

    def send(self, port: int, host: str = "127.0.0.1", **seal_args) -> bytes:
        data = self.seal(**seal_args)
        send_datagram(data, port, host)
        return data
