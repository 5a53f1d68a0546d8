"""The phone's API: one HTTP/1.1 request per connection, over the tunnel or plain, answered
from a script of routes, with a JSON-lines log of what arrived."""

from __future__ import annotations

import base64
import json
import os
import secrets
import signal
import socket
import threading
import time
from dataclasses import dataclass, field
from typing import Any, Callable

from . import httpwire
from .httpwire import BodySink, Headers, Reader, WireError
from .tunnel import MAGIC, Tunnel, TunnelError, recv_exact


@dataclass
class Reply:
    """One scripted answer.

    body      bytes, str, a file path (body_file) or an iterable of bytes (sent without a
              Content-Length unless given in headers)
    delay     seconds to wait before answering
    cut_after close the connection after this many body bytes (of `raw` when given)
    reset     close with a TCP reset instead of a FIN (after a cut, or with drop)
    drop      close without answering
    hang      never answer: True keeps the connection open until the server stops, a number
              of seconds until then, after which it is closed without a reply
    raw       exact bytes to send instead of a formatted reply
    """
    status: int = 200
    body: Any = b""
    headers: Any = ()
    reason: str | None = None
    delay: float = 0.0
    cut_after: int | None = None
    reset: bool = False
    drop: bool = False
    hang: bool | float = False
    raw: bytes | None = None
    body_file: str | None = None
    content_length: bool = True

    @classmethod
    def from_json(cls, d: dict) -> "Reply":
        """The script form used by the command line; see README."""
        known = {"status", "body", "body_base64", "body_json", "body_file", "headers", "reason", "delay",
                 "cut_after", "reset", "drop", "hang", "raw_base64", "content_length"}
        unknown = set(d) - known - {"method", "path", "replies"}
        if unknown:
            raise ValueError(f"unknown reply keys: {sorted(unknown)}")
        body: Any = d.get("body", "")
        headers = d.get("headers", [])
        if isinstance(headers, dict):
            headers = list(headers.items())
        if "body_base64" in d:
            body = base64.b64decode(d["body_base64"])
        if "body_json" in d:
            body = json.dumps(d["body_json"]).encode()
            if not any(k.lower() == "content-type" for k, _ in headers):
                headers = list(headers) + [("Content-Type", "application/json")]
        return cls(status=int(d.get("status", 200)), body=body, headers=[tuple(h) for h in headers],
                   reason=d.get("reason"), delay=float(d.get("delay", 0)), cut_after=d.get("cut_after"),
                   reset=bool(d.get("reset", False)), drop=bool(d.get("drop", False)),
                   hang=d.get("hang", False),
                   raw=base64.b64decode(d["raw_base64"]) if "raw_base64" in d else None,
                   body_file=d.get("body_file"), content_length=bool(d.get("content_length", True)))


def as_reply(value) -> Reply:
    """Short forms a handler may return: a Reply, a status, a text or bytes body (200), or a
    JSON-able dict or list (200, application/json)."""
    if isinstance(value, Reply):
        return value
    if isinstance(value, int):
        return Reply(status=value)
    if isinstance(value, (str, bytes)):
        return Reply(body=value)
    if isinstance(value, (dict, list)):
        return Reply(body=json.dumps(value).encode(), headers=[("Content-Type", "application/json")])
    raise TypeError(f"cannot answer with {type(value).__name__}")


@dataclass
class Request:
    seq: int
    transport: str
    peer: str
    method: str
    target: str
    version: str
    headers: Headers
    path: str = ""
    query: str = ""
    framing: str = "none"
    content_length: int = -1
    authorized: bool = True
    body_length: int = 0
    body_sha256: str = ""
    body_file: str | None = None
    complete: bool = True
    head: str = ""
    half_closed: bool | None = None
    _sink: BodySink | None = field(default=None, repr=False)
    _pieces: Any = field(default=None, repr=False)

    @property
    def body(self) -> bytes | None:
        """The body once read; None when it was larger than the server's memory cap."""
        return self._sink.data if self._sink else b""

    def text(self) -> str:
        return (self.body or b"").decode("utf-8", "replace")

    def json(self):
        return json.loads(self.body or b"")

    def iter_body(self):
        """For routes registered with stream_body=True: the body pieces as they arrive
        (they are still counted, hashed and saved)."""
        if self._pieces is None:
            return
        pieces, self._pieces = self._pieces, None
        for piece in pieces:
            self._sink.write(piece)
            yield piece


@dataclass
class Route:
    method: str
    path: str
    answer: Any
    stream_body: bool = False

    def matches(self, method: str, path: str) -> bool:
        if self.method != "*" and self.method != method:
            return False
        if self.path.endswith("*"):
            return path.startswith(self.path[:-1])
        return path == self.path

    def next_reply(self, req: Request) -> Reply:
        answer = self.answer
        if isinstance(answer, list):
            # Scripted sequence: each request takes the next answer, the last one repeats.
            answer = answer.pop(0) if len(answer) > 1 else answer[0]
        if callable(answer) and not isinstance(answer, Reply):
            answer = answer(req)
        return as_reply(answer)


class PhoneServer:
    """Listens on `port` in `mode` ("tunnel", "plain", or "auto": a tunnel when the first four
    bytes are the magic, plain HTTP otherwise) and, when `plain_port` is given, plain HTTP there too.

    Unless `check_auth` is off, a request without "Authorization: Bearer <token>" gets 401
    before its body is read. Unmatched requests get `default` (404)."""

    def __init__(self, psk: bytes | None = None, token: str | None = None, port: int = 0, mode: str = "tunnel",
                 plain_port: int | None = None, host: str = "127.0.0.1", check_auth: bool = True,
                 log_path: str | None = None, save_dir: str | None = None, keep_body: int = 8 << 20,
                 timeout: float = 30.0, head_limit: int = 65536, watch_half_close: float = 0.0):
        if mode not in ("tunnel", "plain", "auto"):
            raise ValueError(f"unknown mode {mode!r}")
        self.psk = os.urandom(32) if psk is None else bytes(psk)
        self.token = secrets.token_hex(16) if token is None else token
        self.mode = mode
        self.host = host
        self.check_auth = check_auth
        self.keep_body = keep_body
        self.timeout = timeout
        self.head_limit = head_limit
        self.watch_half_close = watch_half_close
        self.save_dir = save_dir
        self.routes: list[Route] = []
        self.default = Reply(status=404, body=b"Not Found")
        self.requests: list[dict] = []
        self._wanted = [(port, mode)] + ([(plain_port, "plain")] if plain_port is not None else [])
        self._listeners: list[socket.socket] = []
        self.ports: list[int] = []
        self._log_file = open(log_path, "a", encoding="utf-8") if log_path else None
        self._lock = threading.Lock()
        self._changed = threading.Condition(self._lock)
        self._stop = threading.Event()
        self._conns: set[socket.socket] = set()
        self._threads: list[threading.Thread] = []
        self._seq = 0
        if save_dir:
            os.makedirs(save_dir, exist_ok=True)

    # --- script -------------------------------------------------------------------------

    def route(self, method: str, path: str, answer, stream_body: bool = False) -> Route:
        """Adds a route; later routes win over earlier ones that match the same request.
        `answer`: a Reply (or short form), a list of them taken in turn (the last repeats), or a
        callable(Request) returning one. `path` ending in "*" matches by prefix."""
        r = Route(method, path, list(answer) if isinstance(answer, list) else answer, stream_body)
        with self._lock:
            self.routes.append(r)
        return r

    def load_script(self, script: dict) -> None:
        for item in script.get("routes", []):
            replies = item.get("replies")
            answer = [Reply.from_json(x) for x in replies] if replies else Reply.from_json(item)
            self.route(item.get("method", "*"), item["path"], answer)
        if "default" in script:
            self.default = Reply.from_json(script["default"])

    def _match(self, method: str, path: str) -> Route | None:
        with self._lock:
            for r in reversed(self.routes):
                if r.matches(method, path):
                    return r
        return None

    # --- life ---------------------------------------------------------------------------

    @property
    def port(self) -> int:
        return self.ports[0]

    @property
    def plain_port(self) -> int | None:
        return self.ports[1] if len(self.ports) > 1 else None

    def start(self) -> "PhoneServer":
        for port, mode in self._wanted:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((self.host, port))
            s.listen(64)
            self._listeners.append(s)
            self.ports.append(s.getsockname()[1])
            t = threading.Thread(target=self._accept_loop, args=(s, mode), daemon=True,
                                 name=f"phone-accept-{self.ports[-1]}")
            t.start()
            self._threads.append(t)
        return self

    def stop(self) -> None:
        self._stop.set()
        for s in self._listeners:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        with self._lock:
            conns = list(self._conns)
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for t in list(self._threads):
            t.join(timeout=5)
        for s in self._listeners:
            s.close()
        if self._log_file:
            self._log_file.close()
            self._log_file = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def wait_for_requests(self, count: int, timeout: float = 10.0) -> list[dict]:
        """Blocks until `count` log entries exist (or the time-out) and returns the entries."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while len(self.requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._changed.wait(left)
            return list(self.requests)

    # --- connections --------------------------------------------------------------------

    def _accept_loop(self, listener: socket.socket, mode: str) -> None:
        while not self._stop.is_set():
            try:
                sock, addr = listener.accept()
            except OSError:
                return
            if self._stop.is_set():
                sock.close()
                return
            with self._lock:
                self._conns.add(sock)
                self._threads = [t for t in self._threads if t.is_alive()]
            t = threading.Thread(target=self._connection, args=(sock, f"{addr[0]}:{addr[1]}", mode), daemon=True)
            self._threads.append(t)
            t.start()

    def _log(self, entry: dict) -> None:
        entry["time"] = time.time()
        line = json.dumps(entry, ensure_ascii=False)
        with self._changed:
            self.requests.append(entry)
            if self._log_file:
                self._log_file.write(line + "\n")
                self._log_file.flush()
            self._changed.notify_all()

    def _next_seq(self) -> int:
        with self._lock:
            self._seq += 1
            return self._seq

    def _connection(self, sock: socket.socket, peer: str, mode: str) -> None:
        transport = mode
        try:
            sock.settimeout(self.timeout)
            prefix = b""
            if mode == "auto":
                prefix = recv_exact(sock, len(MAGIC)) or b""
                transport = "tunnel" if prefix == MAGIC else "plain"
            if transport == "tunnel":
                stream = httpwire.TunnelStream(Tunnel.server(sock, self.psk, magic_read=(mode == "auto")))
            else:
                stream = httpwire.PlainStream(sock)
            reader = Reader(stream)
            if transport == "plain":
                reader.buf += prefix
            self._serve(sock, stream, reader, transport, peer)
        except (TunnelError, WireError, OSError) as exc:
            self._log({"event": "error", "transport": transport, "peer": peer, "error": f"{type(exc).__name__}: {exc}"})
            sock.close()
        finally:
            with self._lock:
                self._conns.discard(sock)

    def _serve(self, sock, stream, reader: Reader, transport: str, peer: str) -> None:
        head = reader.read_head(self.head_limit)
        if head is None:
            self._log({"event": "closed", "transport": transport, "peer": peer})
            sock.close()
            return
        start, headers = httpwire.parse_head(head)
        seq = self._next_seq()
        if len(start) < 2:
            self._log({"event": "error", "seq": seq, "transport": transport, "peer": peer,
                       "error": f"bad request line {head[:80]!r}"})
            self._answer(sock, stream, Reply(status=400, body=b"Bad Request"))
            return
        target = start[1]
        path, _, query = target.partition("?")
        req = Request(seq=seq, transport=transport, peer=peer, method=start[0], target=target,
                      version=start[2] if len(start) > 2 else "", headers=headers, path=path, query=query)
        req.head = head.decode("utf-8", "replace")
        try:
            req.framing, req.content_length = httpwire.body_framing(headers)
        except WireError as exc:
            self._log(self._entry(req, error=str(exc), status=400))
            self._answer(sock, stream, Reply(status=400, body=b"Bad Request"))
            return
        if self.check_auth and headers.get("authorization") != f"Bearer {self.token}":
            req.authorized = False
            self._log(self._entry(req, status=401))
            self._answer(sock, stream, Reply(status=401, body=b"Unauthorized"))
            return

        route = self._match(req.method, req.path)
        body_path = os.path.join(self.save_dir, f"{seq:05d}.body") if self.save_dir else None
        req._sink = BodySink(self.keep_body, body_path)
        req.body_file = body_path
        if req.framing == "chunked":
            pieces = reader.iter_chunked()
        elif req.framing == "length":
            pieces = reader.iter_exact(req.content_length)
        else:
            pieces = iter(())
        error = None
        try:
            if route and route.stream_body:
                req._pieces = pieces
                reply = route.next_reply(req)
                for _ in req.iter_body():  # whatever the handler left unread
                    pass
            else:
                for piece in pieces:
                    req._sink.write(piece)
                reply = route.next_reply(req) if route else self.default
        except (TunnelError, WireError, OSError) as exc:
            req.complete = False
            error = f"{type(exc).__name__}: {exc}"
            reply = None
        finally:
            req._sink.close()
            req.body_length = req._sink.length
            req.body_sha256 = req._sink.sha256
        if self.watch_half_close and req.complete:
            req.half_closed = self._peer_half_closed(sock, reader)
        self._log(self._entry(req, error=error, status=reply.status if reply and reply.raw is None else None,
                              reply=reply))
        if reply is None:
            sock.close()
            return
        self._answer(sock, stream, reply)

    def _peer_half_closed(self, sock: socket.socket, reader: Reader) -> bool:
        """Whether the peer shut its sending side after the request (within the watch time)."""
        if reader.buf:
            return False
        if reader.eof:
            return True
        sock.settimeout(self.watch_half_close)
        try:
            return not reader._fill()
        except (socket.timeout, TunnelError, OSError):
            return False
        finally:
            sock.settimeout(self.timeout)

    def _entry(self, req: Request, error=None, status=None, reply: Reply | None = None) -> dict:
        entry = {"event": "request", "seq": req.seq, "transport": req.transport, "peer": req.peer,
                 "method": req.method, "target": req.target, "path": req.path, "query": req.query,
                 "version": req.version, "headers": req.headers.as_list(), "framing": req.framing,
                 "content_length": req.content_length, "authorized": req.authorized,
                 "body_length": req.body_length, "body_sha256": req.body_sha256,
                 "body_file": req.body_file, "complete": req.complete, "status": status, "error": error,
                 "head": req.head, "half_closed": req.half_closed}
        body = req.body
        if body is not None and len(body) <= 65536:
            entry["body_base64"] = base64.b64encode(body).decode()
        if reply is not None:
            entry["reply"] = {"delay": reply.delay, "cut_after": reply.cut_after, "reset": reply.reset,
                              "drop": reply.drop, "hang": reply.hang, "raw": reply.raw is not None}
        return entry

    def _answer(self, sock: socket.socket, stream, reply: Reply) -> None:
        try:
            if reply.delay and self._stop.wait(reply.delay):
                sock.close()
                return
            if reply.hang:
                # Unread bytes stay queued and a half-close from the peer is not answered either:
                # the peer sees nothing until the hang ends or the server stops.
                self._stop.wait(None if reply.hang is True else float(reply.hang))
                sock.close()
                return
            if reply.drop:
                if reply.reset:
                    httpwire.close_with_reset(sock)
                else:
                    httpwire.close_gracefully(sock, 0.2)
                return
            cut = self._send_reply(stream, reply)
            if cut and reply.reset:
                httpwire.close_with_reset(sock)
            else:
                httpwire.close_gracefully(sock)
        except OSError:
            sock.close()

    def _send_reply(self, stream, reply: Reply) -> bool:
        """Writes the reply; True when it was cut off on purpose."""
        if reply.raw is not None:
            head, body = b"", reply.raw
        else:
            body = reply.body
            if reply.body_file:
                body = reply.body_file
            elif isinstance(body, str):
                body = body.encode("utf-8")
            headers = [tuple(h) for h in (reply.headers.items() if isinstance(reply.headers, dict) else reply.headers)]
            length = httpwire.body_length(body) if not isinstance(body, (bytes, bytearray)) else len(body)
            if reply.body_file:
                length = os.path.getsize(reply.body_file)
            names = {k.lower() for k, _ in headers}
            if reply.content_length and length is not None and "content-length" not in names \
                    and "transfer-encoding" not in names:
                headers.append(("Content-Length", str(length)))
            if "connection" not in names:
                headers.append(("Connection", "close"))
            reason = reply.reason if reply.reason is not None else httpwire.reason_phrase(reply.status)
            head = httpwire.format_head(f"HTTP/1.1 {reply.status} {reason}".rstrip(), headers)
        left = reply.cut_after
        pending = head
        for piece in httpwire.iter_body(body):
            if left is not None:
                if left <= 0:
                    break
                piece = piece[:left]
                left -= len(piece)
            if pending:
                # Head and the first body bytes leave together, as one record in the tunnel.
                piece, pending = pending + piece, b""
            stream.send(piece)
        if pending:
            stream.send(pending)
        return left is not None and left <= 0


def serve_until_signalled(server: "PhoneServer", listening: Callable[["PhoneServer"], dict]) -> int:
    """Starts the server, prints its listening line (what `listening` makes of the started server)
    and serves until SIGTERM or SIGINT."""
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    server.start()
    print(json.dumps(listening(server), ensure_ascii=False), flush=True)
    while not stop.wait(0.5):
        pass
    server.stop()
    return 0
