"""HTTP/1.1 framing shared by the fake phone's server and client, over a plain socket or a tunnel."""

from __future__ import annotations

import hashlib
import http
import os
import socket
import time

from .tunnel import Tunnel

CRLF = b"\r\n"
HEAD_END = b"\r\n\r\n"
PIECE = 65536


class WireError(Exception):
    """Malformed HTTP framing, or the peer ended the stream where it must not."""


class PlainStream:
    transport = "plain"

    def __init__(self, sock: socket.socket):
        self.sock = sock

    def recv_piece(self) -> bytes:
        return self.sock.recv(PIECE)

    def send(self, data) -> None:
        self.sock.sendall(data)


class TunnelStream:
    transport = "tunnel"

    def __init__(self, tunnel: Tunnel):
        self.tunnel = tunnel
        self.sock = tunnel.sock

    def recv_piece(self) -> bytes:
        # An empty record is legal and is not the end of the stream.
        while True:
            piece = self.tunnel.recv_record()
            if piece is None:
                return b""
            if piece:
                return piece

    def send(self, data) -> None:
        self.tunnel.send(data)


def shutdown_write(sock: socket.socket) -> None:
    try:
        sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def close_gracefully(sock: socket.socket, drain_seconds: float = 1.0) -> None:
    """FIN first, then read what the peer still sends, so that closing with unread bytes
    does not turn into a reset that destroys the reply already written."""
    shutdown_write(sock)
    deadline = time.monotonic() + drain_seconds
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            sock.settimeout(left)
            if not sock.recv(PIECE):
                break
    except OSError:
        pass
    sock.close()


def close_with_reset(sock: socket.socket) -> None:
    import struct
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class Reader:
    """Buffered reads of pieces (plain reads or tunnel records)."""

    def __init__(self, stream):
        self.stream = stream
        self.buf = bytearray()
        self.eof = False

    def _fill(self) -> bool:
        if self.eof:
            return False
        piece = self.stream.recv_piece()
        if not piece:
            self.eof = True
            return False
        self.buf += piece
        return True

    def read_head(self, limit: int = 65536) -> bytes | None:
        """Bytes before the first CR LF CR LF (consumed with it); None when the stream ends
        before any byte; WireError when it ends inside the head or the head grows past `limit`."""
        start = 0
        while True:
            i = self.buf.find(HEAD_END, start)
            if i >= 0:
                head = bytes(self.buf[:i])
                del self.buf[:i + 4]
                return head
            if len(self.buf) > limit:
                raise WireError(f"head longer than {limit} bytes")
            start = max(0, len(self.buf) - 3)
            if not self._fill():
                if not self.buf:
                    return None
                raise WireError("stream ended inside the head")

    def read_line(self, limit: int = 8192) -> bytes:
        start = 0
        while True:
            i = self.buf.find(CRLF, start)
            if i >= 0:
                line = bytes(self.buf[:i])
                del self.buf[:i + 2]
                return line
            if len(self.buf) > limit:
                raise WireError("line too long")
            start = max(0, len(self.buf) - 1)
            if not self._fill():
                raise WireError("stream ended inside a line")

    def iter_exact(self, count: int):
        """Yields pieces adding up to exactly `count` bytes; WireError if the stream ends first."""
        left = count
        while left > 0:
            if not self.buf and not self._fill():
                raise WireError(f"stream ended {left} bytes short")
            take = min(left, len(self.buf))
            piece = bytes(self.buf[:take])
            del self.buf[:take]
            left -= take
            yield piece

    def read_exact(self, count: int) -> bytes:
        return b"".join(self.iter_exact(count))

    def iter_chunked(self):
        """Yields the data of a chunked body; consumes the last chunk and the trailers."""
        while True:
            line = self.read_line()
            size_text = line.split(b";", 1)[0].strip(b" \t")
            try:
                size = int(size_text, 16)
            except ValueError:
                raise WireError(f"bad chunk size line {line[:40]!r}") from None
            if size < 0:
                raise WireError("negative chunk size")
            if size == 0:
                while self.read_line():
                    pass
                return
            yield from self.iter_exact(size)
            if self.read_exact(2) != CRLF:
                raise WireError("chunk data not followed by CR LF")

    def iter_to_eof(self):
        while True:
            if self.buf:
                piece = bytes(self.buf)
                self.buf.clear()
                yield piece
            if not self._fill():
                return


class Headers:
    """Header lines in arrival order; look-ups are case-insensitive, the last line wins."""

    def __init__(self, items=None):
        self.items: list[tuple[str, str]] = list(items or [])

    def get(self, name: str, default=None):
        name = name.lower()
        found = default
        for k, v in self.items:
            if k.lower() == name:
                found = v
        return found

    def has(self, name: str) -> bool:
        return self.get(name) is not None

    def add(self, name: str, value: str) -> None:
        self.items.append((name, value))

    def as_list(self):
        return [[k, v] for k, v in self.items]

    def __iter__(self):
        return iter(self.items)


def parse_head(head: bytes) -> tuple[list[str], Headers]:
    """The start line split at runs of spaces (at most three parts), and the header lines."""
    text = head.decode("utf-8", "replace")
    lines = text.split("\r\n")
    start = lines[0].split(None, 2) if lines[0].strip() else []
    headers = Headers()
    for line in lines[1:]:
        if ":" not in line:
            continue
        name, value = line.split(":", 1)
        headers.add(name.strip(), value.strip())
    return start, headers


def body_framing(headers: Headers) -> tuple[str, int]:
    """("chunked", -1), ("length", n) or ("none", -1) for a message's body."""
    te = headers.get("transfer-encoding")
    if te is not None and "chunked" in te.lower():
        return "chunked", -1
    cl = headers.get("content-length")
    if cl is not None:
        try:
            n = int(cl.strip())
        except ValueError:
            raise WireError(f"bad Content-Length {cl!r}") from None
        if n < 0:
            raise WireError("negative Content-Length")
        return "length", n
    return "none", -1


def reason_phrase(status: int) -> str:
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Status"


def format_head(start_line: str, headers) -> bytes:
    lines = [start_line] + [f"{k}: {v}" for k, v in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("utf-8")


def chunk(data: bytes) -> bytes:
    return f"{len(data):x}\r\n".encode() + bytes(data) + CRLF


LAST_CHUNK = b"0\r\n\r\n"


def iter_body(body, block: int = PIECE):
    """Pieces of a body given as bytes, a file path, a binary file object or an iterable of bytes."""
    if body is None:
        return
    if isinstance(body, (bytes, bytearray, memoryview)):
        view = memoryview(body).cast("B")
        for off in range(0, len(view), block):
            yield bytes(view[off:off + block])
        return
    if isinstance(body, (str, os.PathLike)):
        with open(body, "rb") as f:
            while piece := f.read(block):
                yield piece
        return
    if hasattr(body, "read"):
        while piece := body.read(block):
            yield piece
        return
    for piece in body:
        if piece:
            yield bytes(piece)


def body_length(body) -> int | None:
    """Length when it is known without reading the body; None for iterables."""
    if body is None:
        return 0
    if isinstance(body, (bytes, bytearray, memoryview)):
        return memoryview(body).nbytes
    if isinstance(body, (str, os.PathLike)):
        return os.path.getsize(body)
    return None


class BodySink:
    """Counts and hashes a body as it streams by; keeps it in memory up to `keep` bytes and
    optionally writes it to `path`."""

    def __init__(self, keep: int = 8 << 20, path: str | None = None):
        self.keep = keep
        self.length = 0
        self._sha = hashlib.sha256()
        self._mem: bytearray | None = bytearray()
        self.path = path
        self._file = open(path, "wb") if path else None

    def write(self, piece: bytes) -> None:
        self.length += len(piece)
        self._sha.update(piece)
        if self._mem is not None:
            if self.length <= self.keep:
                self._mem += piece
            else:
                self._mem = None
        if self._file:
            self._file.write(piece)

    def close(self) -> None:
        if self._file:
            self._file.close()
            self._file = None

    @property
    def sha256(self) -> str:
        return self._sha.hexdigest()

    @property
    def data(self) -> bytes | None:
        """The body, or None when it was longer than the memory cap."""
        return bytes(self._mem) if self._mem is not None else None
