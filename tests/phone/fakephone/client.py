"""The phone as a client of the computer's receiver: one request per connection, over the
tunnel or plain, with full control of the head and of how the body is sent or broken off."""

from __future__ import annotations

import json
import socket
import struct
from dataclasses import dataclass, field

from . import httpwire
from .httpwire import Headers, Reader, WireError
from .tunnel import Tunnel, TunnelError


@dataclass
class Response:
    status: int | None = None
    reason: str = ""
    version: str = ""
    headers: Headers = field(default_factory=Headers)
    body: bytes = b""
    raw: bytes = b""
    closed: bool = False          # the peer ended the stream (rather than a time-out or an error)
    error: str | None = None      # why reading stopped when not by a clean end
    send_error: str | None = None
    body_sent: int = 0

    def json(self):
        return json.loads(self.body)

    def text(self) -> str:
        return self.body.decode("utf-8", "replace")


def decode_chunked(data: bytes) -> bytes:
    class _Bytes:
        def __init__(self, b):
            self.b = b

        def recv_piece(self):
            b, self.b = self.b, b""
            return b
    return b"".join(Reader(_Bytes(data)).iter_chunked())


def parse_response(raw: bytes) -> Response:
    resp = Response(raw=raw)
    end = raw.find(httpwire.HEAD_END)
    if end < 0:
        resp.error = "no end of head"
        return resp
    start, resp.headers = httpwire.parse_head(raw[:end])
    if start:
        resp.version = start[0]
    if len(start) > 1 and start[1].isdigit():
        resp.status = int(start[1])
    resp.reason = start[2] if len(start) > 2 else ""
    body = raw[end + 4:]
    te = resp.headers.get("transfer-encoding")
    if te and "chunked" in te.lower():
        try:
            body = decode_chunked(body)
        except WireError as exc:
            resp.error = f"chunked body: {exc}"
    resp.body = body
    return resp


class Connection:
    """One open connection; the pieces of a request can be sent one by one."""

    def __init__(self, sock: socket.socket, stream):
        self.sock = sock
        self.stream = stream
        self.tunnel: Tunnel | None = getattr(stream, "tunnel", None)

    def send(self, data) -> None:
        self.stream.send(data)

    def send_head(self, start_line: str, headers) -> None:
        self.send(httpwire.format_head(start_line, headers))

    def send_body(self, body, chunked: bool = False, chunk_size: int = httpwire.PIECE,
                  stop_after: int | None = None) -> int:
        """Sends the body (chunked: one chunk per piece, then the last chunk), stopping after
        `stop_after` body bytes when given (no last chunk then). Returns the body bytes sent."""
        sent = 0
        for piece in httpwire.iter_body(body, chunk_size):
            if stop_after is not None:
                piece = piece[:stop_after - sent]
                if not piece:
                    return sent
            self.send(httpwire.chunk(piece) if chunked else piece)
            sent += len(piece)
        if stop_after is not None and sent >= stop_after:
            return sent
        if chunked:
            self.send(httpwire.LAST_CHUNK)
        return sent

    def shutdown_write(self) -> None:
        httpwire.shutdown_write(self.sock)

    def read_response(self) -> Response:
        """Reads until the peer closes (or the time-out) and parses what came."""
        reader = Reader(self.stream)
        raw = bytearray()
        error = None
        try:
            for piece in reader.iter_to_eof():
                raw += piece
        except (TunnelError, OSError) as exc:
            error = f"{type(exc).__name__}: {exc}"
        resp = parse_response(bytes(raw))
        resp.closed = error is None
        resp.error = error or resp.error
        return resp

    def reset(self) -> None:
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self) -> None:
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PlainClient:
    """Plain HTTP client. `token` None sends no Authorization header (unless given in headers).
    `source` binds the local address, e.g. "127.0.0.2" to look like another host on loopback."""

    transport = "plain"

    def __init__(self, port: int, host: str = "127.0.0.1", token: str | None = None, timeout: float = 30.0,
                 source: str | None = None):
        self.host = host
        self.port = port
        self.token = token
        self.timeout = timeout
        self.source = source

    def connect_socket(self) -> socket.socket:
        sock = socket.create_connection((self.host, self.port), timeout=self.timeout,
                                        source_address=(self.source, 0) if self.source else None)
        sock.settimeout(self.timeout)
        return sock

    def _stream(self, sock):
        return httpwire.PlainStream(sock)

    def open(self) -> Connection:
        sock = self.connect_socket()
        try:
            return Connection(sock, self._stream(sock))
        except BaseException:
            sock.close()
            raise

    def request(self, method: str, path: str, body=None, headers=None, chunked: bool = False,
                chunk_size: int = httpwire.PIECE, content_length: int | None = None,
                stop_after: int | None = None, after_stop: str = "close", half_close: bool = True,
                auto_headers: bool = True) -> Response:
        """One request.

        headers      list of (name, value) or a dict, sent after the automatic ones
        auto_headers add Host, Authorization (when a token is set), Content-Length or
                     Transfer-Encoding: chunked, and Connection: close
        content_length  overrides the announced length (any value, to test mismatches)
        stop_after   stop after this many body bytes, then `after_stop`: "close" or "reset"
                     (return without reading), "half_close" (shut the sending side, read the
                     reply) or "read" (keep the sending side open, read the reply)
        half_close   shut the sending side after a complete body
        """
        user = list(headers.items()) if isinstance(headers, dict) else list(headers or [])
        head = []
        if auto_headers:
            names = {k.lower() for k, _ in user}
            if "host" not in names:
                head.append(("Host", f"{self.host}:{self.port}"))
            if self.token is not None and "authorization" not in names:
                head.append(("Authorization", f"Bearer {self.token}"))
            head += user
            length = content_length if content_length is not None else httpwire.body_length(body)
            if chunked:
                head.append(("Transfer-Encoding", "chunked"))
            elif body is not None and length is not None and "content-length" not in names:
                head.append(("Content-Length", str(length)))
            if "connection" not in names:
                head.append(("Connection", "close"))
        else:
            head = user
            if content_length is not None:
                head.append(("Content-Length", str(content_length)))
        conn = self.open()
        resp_send_error = None
        sent = 0
        try:
            try:
                conn.send_head(f"{method} {path} HTTP/1.1", head)
                sent = conn.send_body(body, chunked, chunk_size, stop_after)
            except (OSError, TunnelError) as exc:
                resp_send_error = f"{type(exc).__name__}: {exc}"
            stopped = stop_after is not None and sent >= stop_after and resp_send_error is None
            if stopped and after_stop in ("close", "reset"):
                (conn.reset if after_stop == "reset" else conn.close)()
                return Response(body_sent=sent, error="stopped")
            if (stopped and after_stop == "half_close") or (not stopped and half_close):
                conn.shutdown_write()
            resp = conn.read_response()
            resp.send_error = resp_send_error
            resp.body_sent = sent
            return resp
        finally:
            conn.close()


class TunnelClient(PlainClient):
    """The same requests through the encrypted tunnel, keyed with `psk`."""

    transport = "tunnel"

    def __init__(self, port: int, psk: bytes, host: str = "127.0.0.1", token: str | None = None,
                 timeout: float = 30.0, client_salt: bytes | None = None, source: str | None = None):
        super().__init__(port, host, token, timeout, source)
        self.psk = bytes(psk)
        self.client_salt = client_salt

    def _stream(self, sock):
        return httpwire.TunnelStream(Tunnel.client(sock, self.psk, self.client_salt))
