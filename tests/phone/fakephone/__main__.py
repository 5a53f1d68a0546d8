"""Command line: serve, beacon, call, vectors. Every command prints JSON on standard output."""

from __future__ import annotations

import argparse
import base64
import binascii
import json
import os
import signal
import sys
import threading
import time

from .beacon import Beacon
from .client import PlainClient, TunnelClient
from .companion import add_companion_routes
from .server import PhoneServer, serve_until_signalled
from . import vectors


def _key(args, required: bool) -> bytes | None:
    text = None
    if args.psk_file:
        with open(args.psk_file, "rb") as f:
            raw = f.read()
        if len(raw) == 32:
            return raw
        text = raw.decode().strip()
    elif args.psk:
        text = args.psk
    if text is None:
        if required:
            sys.exit("a key is needed: --psk BASE64 or --psk-file")
        return None
    try:
        key = base64.b64decode(text, validate=True)
    except binascii.Error:
        sys.exit("the key is not valid Base64")
    if len(key) != 32:
        sys.exit(f"the key must be 32 bytes, got {len(key)}")
    return key


def _add_key_args(p):
    p.add_argument("--psk", help="pre-shared key, standard Base64 (32 bytes)")
    p.add_argument("--psk-file", help="file holding the key as Base64 text or 32 raw bytes")


def _print(obj) -> None:
    print(json.dumps(obj, ensure_ascii=False), flush=True)


def cmd_serve(args) -> int:
    server = PhoneServer(psk=_key(args, False), token=args.token, port=args.port, mode=args.mode,
                         plain_port=args.plain_port, host=args.host, check_auth=not args.no_auth,
                         log_path=args.log, save_dir=args.save_dir, timeout=args.timeout,
                         watch_half_close=args.watch_half_close)
    if args.companion or args.photos:
        add_companion_routes(server, args.photos)
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            server.load_script(json.load(f))
    def listening(started: PhoneServer) -> dict:
        info = {"event": "listening", "pid": os.getpid(), "host": args.host, "mode": args.mode,
                "port": started.port, "plain_port": started.plain_port}
        if args.show_key:
            info["psk_base64"] = base64.b64encode(started.psk).decode()
            info["token"] = started.token
        return info

    return serve_until_signalled(server, listening)


def cmd_beacon(args) -> int:
    b = Beacon(_key(args, True), device_id=args.device_id, device_name=args.device_name,
               service_port=args.service_port, auth_token=args.token)
    for item in args.field or []:
        name, sep, value = item.partition("=")
        if not sep:
            sys.exit(f"--field wants NAME=JSON, got {item!r}")
        b.fields[name] = json.loads(value)
    body = None
    if args.body_json is not None:
        body = json.loads(args.body_json)
    elif args.body_text is not None:
        body = args.body_text.encode()
    elif args.body_hex is not None:
        body = bytes.fromhex(args.body_hex)
    for i in range(args.count):
        if i:
            time.sleep(args.interval)
        data = b.send(args.port, args.host, cipher=args.cipher, ts_ms=args.ts_ms, age_ms=args.age_ms,
                      nonce=bytes.fromhex(args.nonce) if args.nonce else None, body=body, version=args.version)
        _print({"event": "beacon", "port": args.port, "length": len(data), "hex": data.hex()})
    return 0


def cmd_call(args) -> int:
    key = _key(args, not args.plain)
    if args.plain:
        client = PlainClient(args.port, args.host, args.token, args.timeout, source=args.source)
    else:
        client = TunnelClient(args.port, key, args.host, args.token, args.timeout, source=args.source)
    headers = []
    for h in args.header or []:
        name, sep, value = h.partition(":")
        if not sep:
            sys.exit(f"--header wants 'Name: value', got {h!r}")
        headers.append((name.strip(), value.strip()))
    body = None
    if args.body is not None:
        body = args.body.encode()
    elif args.body_file:
        body = args.body_file
    resp = client.request(args.method, args.path, body=body, headers=headers, chunked=args.chunked,
                          chunk_size=args.chunk_size, content_length=args.content_length,
                          stop_after=args.stop_after, after_stop=args.after_stop,
                          half_close=not args.no_half_close, auto_headers=not args.raw_headers)
    _print({"status": resp.status, "reason": resp.reason, "headers": resp.headers.as_list(),
            "body_base64": base64.b64encode(resp.body).decode(),
            "body_text": resp.body.decode("utf-8", "replace"), "closed": resp.closed, "error": resp.error,
            "send_error": resp.send_error, "body_sent": resp.body_sent})
    return 0 if resp.status is not None else 1


def cmd_vectors(args) -> int:
    kw = {}
    if args.psk or args.psk_file:
        kw["psk"] = _key(args, True)
    for name in ("client_salt", "server_salt", "c2s", "s2c", "beacon_nonce"):
        value = getattr(args, name)
        if value is not None:
            kw[name] = bytes.fromhex(value)
    if args.beacon_ts is not None:
        kw["beacon_ts"] = args.beacon_ts
    if args.beacon_body is not None:
        kw["beacon_body"] = json.loads(args.beacon_body)
    print(json.dumps(vectors.known_answers(**kw), indent=2))
    return 0


def cmd_screen(args) -> int:
    from .screen import ScreenPhone
    segments = []
    for item in args.segment:
        path, w, h = item.rsplit(":", 2)
        segments.append((path, int(w), int(h)))
    phone = ScreenPhone(args.token, segments, fps=args.fps, params=args.params, magic=args.magic.encode(),
                        behaviour=args.behaviour, end=args.end, log_path=args.log, port=args.port,
                        frame_type=args.frame_type)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    phone.start()
    _print({"event": "listening", "pid": os.getpid(), "port": phone.port})
    while not stop.wait(0.2):
        pass
    phone.stop()
    return 0


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(prog="fakephone", description="Fake companion phone for tests.")
    sub = ap.add_subparsers(dest="cmd", required=True)

    p = sub.add_parser("serve", help="serve the phone API until SIGTERM")
    _add_key_args(p)
    p.add_argument("--token", help="bearer token (default: random 32 hex digits)")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--mode", choices=["tunnel", "plain", "auto"], default="tunnel")
    p.add_argument("--plain-port", type=int, help="also serve plain HTTP here (0 picks a free port)")
    p.add_argument("--script", help="JSON script of routes")
    p.add_argument("--log", help="append one JSON line per request to this file")
    p.add_argument("--save-dir", help="save every request body into this folder")
    p.add_argument("--no-auth", action="store_true", help="do not check the bearer token")
    p.add_argument("--timeout", type=float, default=30.0, help="receive time-out per connection")
    p.add_argument("--show-key", action="store_true", help="print the key (Base64) and token")
    p.add_argument("--companion", action="store_true",
                   help="answer the companion app's action endpoints (ring, reply, ...) with 200")
    p.add_argument("--photos", help="also serve the recent photos from this folder (implies --companion)")
    p.add_argument("--watch-half-close", type=float, default=0.0,
                   help="after each request wait up to this many seconds for the peer's half-close")
    p.set_defaults(func=cmd_serve)

    p = sub.add_parser("beacon", help="send sealed beacons")
    _add_key_args(p)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--cipher", choices=["chacha", "aesgcm"], default="chacha")
    p.add_argument("--device-id", default="fake-phone-1")
    p.add_argument("--device-name", default="Fake Phone")
    p.add_argument("--service-port", type=int, default=8080)
    p.add_argument("--token", help="auth_token field")
    p.add_argument("--field", action="append", help="NAME=JSON, adds or replaces a body field")
    p.add_argument("--body-json", help="the whole body as JSON text (replaces the fields)")
    p.add_argument("--body-text", help="raw plaintext instead of the fields")
    p.add_argument("--body-hex", help="raw plaintext bytes in hex")
    p.add_argument("--ts-ms", type=int, help="timestamp in ms since 1970 (default now)")
    p.add_argument("--age-ms", type=int, default=0, help="backdate the timestamp (negative: future)")
    p.add_argument("--nonce", help="12 bytes in hex (default random)")
    p.add_argument("--version", type=int, default=1)
    p.add_argument("--count", type=int, default=1)
    p.add_argument("--interval", type=float, default=1.0)
    p.set_defaults(func=cmd_beacon)

    p = sub.add_parser("call", help="one request to the computer's receiver")
    _add_key_args(p)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--source", help="local address to connect from, e.g. 127.0.0.2")
    p.add_argument("--plain", action="store_true", help="plain HTTP instead of the tunnel")
    p.add_argument("--token", help="sent as Authorization: Bearer <token>")
    p.add_argument("--method", default="POST")
    p.add_argument("--path", required=True)
    p.add_argument("--header", action="append", help="'Name: value'")
    p.add_argument("--body")
    p.add_argument("--body-file")
    p.add_argument("--chunked", action="store_true")
    p.add_argument("--chunk-size", type=int, default=65536)
    p.add_argument("--content-length", type=int)
    p.add_argument("--stop-after", type=int, help="stop after this many body bytes")
    p.add_argument("--after-stop", choices=["close", "reset", "half_close", "read"], default="close")
    p.add_argument("--no-half-close", action="store_true")
    p.add_argument("--raw-headers", action="store_true", help="send only the given headers")
    p.add_argument("--timeout", type=float, default=30.0)
    p.set_defaults(func=cmd_call)

    p = sub.add_parser("vectors", help="print known-answer vectors")
    _add_key_args(p)
    p.add_argument("--client-salt")
    p.add_argument("--server-salt")
    p.add_argument("--c2s", help="client's first plaintext, hex")
    p.add_argument("--s2c", help="server's first plaintext, hex")
    p.add_argument("--beacon-nonce")
    p.add_argument("--beacon-ts", type=int)
    p.add_argument("--beacon-body", help="JSON")
    p.set_defaults(func=cmd_vectors)

    p = sub.add_parser("screen", help="serve the screen stream until SIGTERM")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--token", default="")
    p.add_argument("--segment", action="append", required=True, help="FILE.h264:WIDTH:HEIGHT")
    p.add_argument("--fps", type=float, default=60.0)
    p.add_argument("--params", choices=["config", "inline", "split"], default="config")
    p.add_argument("--magic", default="DVQS")
    p.add_argument("--behaviour", choices=["stream", "close_after_auth", "hold", "never_read"], default="stream")
    p.add_argument("--end", choices=["linger", "close", "loop"], default="linger")
    p.add_argument("--frame-type", type=int, default=2)
    p.add_argument("--log", help="append one JSON line per event (auth, input, sent) to this file")
    p.set_defaults(func=cmd_screen)

    args = ap.parse_args(argv)
    return args.func(args)


if __name__ == "__main__":
    sys.exit(main())
