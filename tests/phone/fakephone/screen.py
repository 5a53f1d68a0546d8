"""The phone's screen stream: "AUTH <token>" in, "DVQS" + size and length-prefixed H.264 out,
JSON input lines back in. H.264 files are cut into access units here, by this module's own
Annex-B reader."""

from __future__ import annotations

import json
import socket
import struct
import threading
import time


def nal_units(data: bytes) -> list[bytes]:
    """The NAL units of an Annex-B byte stream (start codes removed)."""
    starts = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        starts.append(i)
        i = data.find(b"\x00\x00\x01", i + 3)
    units = []
    for n, s in enumerate(starts):
        end = starts[n + 1] if n + 1 < len(starts) else len(data)
        unit = data[s + 3:end]
        if n + 1 < len(starts):
            unit = unit.rstrip(b"\x00")  # the zero of the next 4-byte start code (and trailing zeros)
        if unit:
            units.append(unit)
    return units


def access_units(data: bytes) -> list[list[bytes]]:
    """NAL units grouped into access units: a new one begins at an AUD, SPS, PPS or SEI after a
    picture, or at a slice whose first_mb_in_slice is 0."""
    groups: list[list[bytes]] = []
    current: list[bytes] = []
    has_picture = False
    for unit in nal_units(data):
        kind = unit[0] & 0x1F
        first_slice = kind in (1, 5) and len(unit) > 1 and unit[1] & 0x80
        if has_picture and (kind in (6, 7, 8, 9) or first_slice):
            groups.append(current)
            current, has_picture = [], False
        current.append(unit)
        if kind in (1, 5):
            has_picture = True
    if current:
        groups.append(current)
    return groups


def packet(kind: int, payload: bytes) -> bytes:
    return struct.pack(">IB", len(payload), kind) + payload


def annexb(units: list[bytes]) -> bytes:
    return b"".join(b"\x00\x00\x00\x01" + u for u in units)


class ScreenPhone:
    """Serves the screen stream on 127.0.0.1. `segments` is a list of (file, width, height); a
    size-change packet goes before every segment after the first.

    params: "config" (SPS/PPS in a type-1 packet before their frame), "inline" (inside the frame
    packet) or "split" (SPS and PPS in two type-1 packets).
    behaviour: "stream", "close_after_auth", "hold" (header, then nothing), "never_read" (streams
    but never reads input).
    end: "linger" (keep the connection, reading input), "close", "loop" (start the segments again).
    """

    def __init__(self, token: str, segments, fps: float = 60.0, params: str = "config", magic: bytes = b"DVQS",
                 behaviour: str = "stream", end: str = "linger", log_path: str | None = None, port: int = 0,
                 frame_type: int = 2):
        self.token = token
        self.segments = [(access_units(open(f, "rb").read()), w, h) for f, w, h in segments]
        self.fps = fps
        self.params = params
        self.magic = magic
        self.behaviour = behaviour
        self.end = end
        self.frame_type = frame_type
        self.log_path = log_path
        self.log: list[dict] = []
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if behaviour == "never_read":
            self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self._listener.bind(("127.0.0.1", port))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]
        self._threads: list[threading.Thread] = []

    def start(self) -> "ScreenPhone":
        t = threading.Thread(target=self._accept_loop, daemon=True)
        t.start()
        self._threads.append(t)
        return self

    def stop(self) -> None:
        self._stop.set()
        try:
            self._listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._listener.close()

    def _write_log(self, entry: dict) -> None:
        entry["time"] = time.time()
        with self._lock:
            self.log.append(entry)
            if self.log_path:
                with open(self.log_path, "a", encoding="utf-8") as f:
                    f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def _accept_loop(self) -> None:
        connection = 0
        while not self._stop.is_set():
            try:
                sock, _ = self._listener.accept()
            except OSError:
                return
            connection += 1
            threading.Thread(target=self._serve, args=(sock, connection), daemon=True).start()

    def _read_line(self, sock: socket.socket) -> bytes | None:
        data = b""
        while not data.endswith(b"\n"):
            chunk = sock.recv(1)
            if not chunk:
                return None
            data += chunk
            if len(data) > 4096:
                return None
        return data

    def _serve(self, sock: socket.socket, connection: int) -> None:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            line = self._read_line(sock)
            ok = line == b"AUTH " + self.token.encode() + b"\n"
            self._write_log({"event": "auth", "connection": connection, "line": None if line is None else line.decode("utf-8", "replace"), "ok": ok})
            if not ok or self.behaviour == "close_after_auth":
                sock.close()
                return
            if self.behaviour != "never_read":
                threading.Thread(target=self._read_input, args=(sock, connection), daemon=True).start()
            _, w, h = self.segments[0]
            sock.sendall(self.magic + struct.pack(">HH", w, h))
            if self.behaviour == "hold":
                self._stop.wait()
                return
            while True:
                sent = self._stream(sock)
                self._write_log({"event": "sent", "connection": connection, "frames": sent})
                if self.end != "loop" or self._stop.is_set():
                    break
            if self.end == "close":
                sock.shutdown(socket.SHUT_WR)
                time.sleep(0.2)
                sock.close()
            else:
                self._stop.wait()
        except OSError as e:
            self._write_log({"event": "closed", "connection": connection, "error": str(e)})

    def _stream(self, sock: socket.socket) -> int:
        frames = 0
        interval = 1.0 / self.fps if self.fps > 0 else 0.0
        due = time.monotonic()
        for index, (units_list, w, h) in enumerate(self.segments):
            if index > 0:
                sock.sendall(packet(3, struct.pack(">HH", w, h)))
            for au in units_list:
                if self._stop.is_set():
                    return frames
                params = [u for u in au if u[0] & 0x1F in (7, 8)]
                rest = [u for u in au if u[0] & 0x1F not in (7, 8)]
                out = b""
                if params and self.params == "config":
                    out += packet(1, annexb(params))
                elif params and self.params == "split":
                    out += b"".join(packet(1, annexb([u])) for u in params)
                frame = au if self.params == "inline" else rest
                out += packet(self.frame_type, annexb(frame))
                delay = due - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                due += interval
                sock.sendall(out)
                frames += 1
        return frames

    def _read_input(self, sock: socket.socket, connection: int) -> None:
        buffer = b""
        while True:
            try:
                chunk = sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self._write_log({"event": "peer_closed", "connection": connection})
                return
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                try:
                    event = json.loads(line.decode("utf-8"))
                except (UnicodeDecodeError, json.JSONDecodeError):
                    event = None
                self._write_log({"event": "input", "connection": connection, "line": line.decode("utf-8", "replace"), "json": event})
