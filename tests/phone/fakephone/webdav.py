"""The phone's storage over WebDAV: behind the phone's tunnel server, requests that carry the
phone's Basic credentials (the token as user name and password) are relayed to a real WebDAV
server, lighttpd with mod_webdav, serving a folder.

    with Lighttpd(root) as dav, WebDavPhone(dav.port, psk=key, token="tok") as phone:
        ...   # the phone listens on phone.port; dav.port is lighttpd itself

Command line (prints one JSON line once listening, runs until SIGTERM or SIGINT):
    python3 -m fakephone.webdav --root DIR [--port 0] [--psk B64] [--token T]
        [--host 127.0.0.1] [--mode tunnel|plain|auto] [--log L.jsonl] [--keep-open SECONDS]
"""

from __future__ import annotations

import argparse
import base64
import json
import os
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from . import httpwire
from .httpwire import Reader, WireError
from .server import PhoneServer
from .tunnel import TunnelError

HOP_BY_HOP = {"connection", "keep-alive", "authorization", "proxy-connection"}


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Lighttpd:
    """lighttpd with mod_webdav serving `root` on a free loopback port; stopped by its pid."""

    def __init__(self, root: str, port: int = 0):
        self.root = os.path.abspath(root)
        self.port = port
        self.proc: subprocess.Popen | None = None
        self._dir = tempfile.mkdtemp(prefix="fakephone-lighttpd-")

    def start(self) -> "Lighttpd":
        os.makedirs(self.root, exist_ok=True)
        for attempt in range(5):
            port = self.port or free_port()
            conf = os.path.join(self._dir, "lighttpd.conf")
            with open(conf, "w", encoding="utf-8") as f:
                f.write(f'''server.document-root = "{self.root}"
server.port = {port}
server.bind = "127.0.0.1"
server.modules = ("mod_webdav")
server.errorlog = "{self._dir}/error.log"
server.upload-dirs = ("{self._dir}")
server.max-request-size = 4194304
server.stream-request-body = 2
server.stream-response-body = 2
webdav.activate = "enable"
webdav.is-readonly = "disable"
webdav.sqlite-db-name = "{self._dir}/webdav.db"
''')
            self.proc = subprocess.Popen(["/usr/sbin/lighttpd", "-D", "-f", conf], stdin=subprocess.DEVNULL)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and self.proc.poll() is None:
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                    self.port = port
                    return self
                except OSError:
                    time.sleep(0.05)
            self.stop()
        raise RuntimeError("lighttpd did not start")

    def stop(self) -> None:
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.proc = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def basic_credentials(token: str) -> str:
    return "Basic " + base64.b64encode(f"{token}:{token}".encode()).decode()


class WebDavPhone(PhoneServer):
    """The phone's tunnel endpoint serving WebDAV at its root by relaying to `dav_port`.

    A request without "Authorization: Basic" of token:token gets 401 before its body is read.
    The request goes on with the same head (less hop-by-hop fields and the credentials) and
    "Connection: close"; the answer comes back unchanged, then the connection ends. Listening,
    modes and the log are the phone server's."""

    def __init__(self, dav_port: int, upload_rate: int = 0, keep_open: float = 0.0, **kwargs):
        kwargs.setdefault("timeout", 300.0)
        super().__init__(**kwargs)
        self.dav_port = dav_port
        self.upload_rate = upload_rate  # request body bytes per second; 0: as fast as they come
        # Seconds an answered connection stays open, as a server with keep-alive holds it,
        # unless the peer closes it first.
        self.keep_open = keep_open

    def _paced(self, pieces):
        """Passes the pieces on, no faster than the upload rate (a slow phone)."""
        started, sent = time.monotonic(), 0
        for piece in pieces:
            yield piece
            sent += len(piece)
            if self.upload_rate:
                ahead = sent / self.upload_rate - (time.monotonic() - started)
                if ahead > 0:
                    time.sleep(ahead)

    def _serve(self, sock, stream, reader: Reader, transport: str, peer: str) -> None:
        self._relay(sock, stream, reader, transport, peer)

    def _relay(self, sock, stream, reader: Reader, transport: str, peer: str) -> None:
        head = reader.read_head(65536)
        if head is None:
            self._log({"event": "closed", "transport": transport, "peer": peer})
            return
        start, headers = httpwire.parse_head(head)
        entry = {"event": "request", "transport": transport, "peer": peer,
                 "method": start[0] if start else "", "target": start[1] if len(start) > 1 else "",
                 "headers": headers.as_list()}
        authorized = headers.get("authorization") == basic_credentials(self.token)
        entry["authorized"] = authorized
        if len(start) < 3 or not authorized:
            entry["status"] = 400 if len(start) < 3 else 401
            self._log(entry)
            status = entry["status"]
            stream.send(httpwire.format_head(f"HTTP/1.1 {status} {httpwire.reason_phrase(status)}",
                                             [("Content-Length", "0"), ("Connection", "close")]))
            httpwire.close_gracefully(sock)
            return
        try:
            framing, length = httpwire.body_framing(headers)
        except WireError:
            sock.close()
            return
        self._log(entry)

        dav = socket.create_connection(("127.0.0.1", self.dav_port), timeout=self.timeout)
        try:
            out = [(k, v) for k, v in headers if k.lower() not in HOP_BY_HOP] + [("Connection", "close")]
            dav.sendall(httpwire.format_head(" ".join(start), out))
            down = threading.Thread(target=self._answer, args=(dav, stream))
            down.start()
            try:
                if framing == "chunked":
                    for piece in self._paced(reader.iter_chunked()):
                        dav.sendall(httpwire.chunk(piece))
                    dav.sendall(b"0\r\n\r\n")
                elif framing == "length":
                    for piece in self._paced(reader.iter_exact(length)):
                        dav.sendall(piece)
            except (TunnelError, WireError, OSError):
                dav.shutdown(socket.SHUT_RDWR)
            down.join()
        finally:
            dav.close()
        if self.keep_open:
            started = time.monotonic()
            select.select([sock], [], [], self.keep_open)
            self._log({"event": "released", "peer": peer, "held": round(time.monotonic() - started, 3)})
        httpwire.close_gracefully(sock)

    @staticmethod
    def _answer(dav: socket.socket, stream) -> None:
        try:
            while True:
                piece = dav.recv(262144)
                if not piece:
                    break
                stream.send(piece)
        except (TunnelError, OSError):
            pass


def main(argv=None) -> int:
    p = argparse.ArgumentParser(prog="fakephone.webdav")
    p.add_argument("--root", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--psk")
    p.add_argument("--token")
    p.add_argument("--mode", default="tunnel", choices=["tunnel", "plain", "auto"])
    p.add_argument("--log")
    p.add_argument("--upload-rate", type=int, default=0, help="request body bytes per second (0: unlimited)")
    p.add_argument("--keep-open", type=float, default=0.0,
                   help="seconds an answered connection stays open unless the peer closes it")
    a = p.parse_args(argv)
    psk = base64.b64decode(a.psk) if a.psk else None
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    with Lighttpd(a.root) as dav, WebDavPhone(dav.port, upload_rate=a.upload_rate, keep_open=a.keep_open, psk=psk, token=a.token, port=a.port, mode=a.mode,
                                              host=a.host, log_path=a.log) as phone:
        print(json.dumps({"event": "listening", "pid": os.getpid(), "host": a.host, "port": phone.port,
                          "mode": a.mode, "webdav_port": dav.port, "lighttpd_pid": dav.proc.pid,
                          "psk_base64": base64.b64encode(phone.psk).decode(), "token": phone.token}), flush=True)
        while not stop.wait(0.5):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
