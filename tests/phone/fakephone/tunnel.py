"""The encrypted tunnel, written independently of the computer's implementation.

Wire format:
  client -> server: b"VESK" + 12-byte client salt (one write)
  server -> client: 12-byte server salt
  session key     = SHA-256(psk || client salt || server salt), AES-256-GCM both ways
  record          = u32 big-endian L, then ciphertext (L - 16 bytes) and 16-byte tag
  nonce           = direction prefix (b"C2S\\0" client->server, b"S2C\\0" server->client)
                    + u64 big-endian record counter, counted per direction from 0
No additional data, at most 65,536 plaintext bytes per record; writers never send an
empty record, readers accept one.
"""

from __future__ import annotations

import hashlib
import os
import socket
import threading

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

MAGIC = b"VESK"
C2S = b"C2S\x00"
S2C = b"S2C\x00"
SALT_LEN = 12
TAG_LEN = 16
MAX_PLAINTEXT = 65536
MAX_RECORD_LEN = MAX_PLAINTEXT + TAG_LEN


class TunnelError(Exception):
    """The stream is out of step: bad length, failed authentication, or an end inside a record."""


def derive_session_key(psk: bytes, client_salt: bytes, server_salt: bytes) -> bytes:
    if len(client_salt) != SALT_LEN or len(server_salt) != SALT_LEN:
        raise ValueError("salts must be 12 bytes")
    return hashlib.sha256(bytes(psk) + bytes(client_salt) + bytes(server_salt)).digest()


def record_nonce(prefix: bytes, seq: int) -> bytes:
    return bytes(prefix) + seq.to_bytes(8, "big")


def seal_record(key: bytes, prefix: bytes, seq: int, plaintext: bytes) -> bytes:
    sealed = AESGCM(key).encrypt(record_nonce(prefix, seq), bytes(plaintext), None)
    return len(sealed).to_bytes(4, "big") + sealed


def open_record(key: bytes, prefix: bytes, seq: int, sealed: bytes) -> bytes:
    """Opens ciphertext+tag (the record without its length prefix)."""
    try:
        return AESGCM(key).decrypt(record_nonce(prefix, seq), bytes(sealed), None)
    except InvalidTag as exc:
        raise TunnelError("record failed to open") from exc


def recv_exact(sock: socket.socket, count: int) -> bytes | None:
    """Exactly `count` bytes; None when the stream ends before the first byte.

    An end after some bytes raises TunnelError, so a caller can tell a clean end
    at a record boundary from a cut inside one."""
    buf = bytearray(count)
    view = memoryview(buf)
    got = 0
    while got < count:
        n = sock.recv_into(view[got:], count - got)
        if n == 0:
            if got == 0:
                return None
            raise TunnelError(f"end of stream after {got} of {count} bytes")
        got += n
    return bytes(buf)


class Tunnel:
    """One end of a tunnel over a connected socket. Separate read and write locks, as the
    computer's side has, so one thread may read while another writes."""

    def __init__(self, sock: socket.socket, session_key: bytes, send_prefix: bytes, recv_prefix: bytes,
                 client_salt: bytes = b"", server_salt: bytes = b""):
        self.sock = sock
        self.session_key = session_key
        self.send_prefix = send_prefix
        self.recv_prefix = recv_prefix
        self.client_salt = client_salt
        self.server_salt = server_salt
        self.read_seq = 0
        self.write_seq = 0
        self._aead = AESGCM(session_key)
        self._read_lock = threading.Lock()
        self._write_lock = threading.Lock()

    @classmethod
    def client(cls, sock: socket.socket, psk: bytes, client_salt: bytes | None = None) -> "Tunnel":
        client_salt = os.urandom(SALT_LEN) if client_salt is None else bytes(client_salt)
        sock.sendall(MAGIC + client_salt)
        server_salt = recv_exact(sock, SALT_LEN)
        if server_salt is None:
            raise TunnelError("no server salt")
        return cls(sock, derive_session_key(psk, client_salt, server_salt), C2S, S2C, client_salt, server_salt)

    @classmethod
    def server(cls, sock: socket.socket, psk: bytes, server_salt: bytes | None = None,
               magic_read: bool = False) -> "Tunnel":
        if not magic_read:
            magic = recv_exact(sock, len(MAGIC))
            if magic != MAGIC:
                raise TunnelError(f"bad magic {magic!r}")
        client_salt = recv_exact(sock, SALT_LEN)
        if client_salt is None:
            raise TunnelError("no client salt")
        server_salt = os.urandom(SALT_LEN) if server_salt is None else bytes(server_salt)
        sock.sendall(server_salt)
        return cls(sock, derive_session_key(psk, client_salt, server_salt), S2C, C2S, client_salt, server_salt)

    def seal_next(self, plaintext: bytes) -> bytes:
        """The next record for `plaintext` (counter used up), not written; for forging tests."""
        with self._write_lock:
            return self._seal_locked(plaintext)

    def _seal_locked(self, plaintext) -> bytes:
        seq = self.write_seq
        self.write_seq += 1
        sealed = self._aead.encrypt(record_nonce(self.send_prefix, seq), bytes(plaintext), None)
        return len(sealed).to_bytes(4, "big") + sealed

    def send(self, data) -> None:
        """Sends `data` as records of at most 65,536 bytes; nothing for empty data."""
        view = memoryview(data).cast("B")
        if len(view) == 0:
            return
        with self._write_lock:
            for off in range(0, len(view), MAX_PLAINTEXT):
                self.sock.sendall(self._seal_locked(view[off:off + MAX_PLAINTEXT]))

    def send_raw(self, data: bytes) -> None:
        """Raw bytes on the socket, outside the record layer (malformed-record tests)."""
        with self._write_lock:
            self.sock.sendall(data)

    def recv_record(self) -> bytes | None:
        """Plaintext of the next record (may be empty); None at a clean end of stream."""
        with self._read_lock:
            head = recv_exact(self.sock, 4)
            if head is None:
                return None
            length = int.from_bytes(head, "big")
            if length < TAG_LEN or length > MAX_RECORD_LEN:
                raise TunnelError(f"bad record length {length}")
            sealed = recv_exact(self.sock, length)
            if sealed is None:
                raise TunnelError("end of stream inside a record")
            seq = self.read_seq
            self.read_seq += 1
            try:
                return self._aead.decrypt(record_nonce(self.recv_prefix, seq), sealed, None)
            except InvalidTag as exc:
                raise TunnelError(f"record {seq} failed to open") from exc
