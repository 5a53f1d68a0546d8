"""Self-tests of the fake phone: its own client against its own server, beacons, the wire
layouts and the scripted behaviours."""

import base64
import hashlib
import json
import os
import resource
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305  # noqa: E402

from fakephone import (Beacon, BeaconError, PhoneServer, PlainClient, Reply, Tunnel,  # noqa: E402
                       TunnelClient, TunnelError, derive_session_key, known_answers, open_beacon,
                       open_record, seal_beacon, send_datagram)
from fakephone import tunnel as tun  # noqa: E402
from fakephone.httpwire import TunnelStream  # noqa: E402

PSK = bytes(range(32))
OTHER_PSK = bytes(range(1, 33))
PYTHON = "/usr/bin/python3"


def tunnel_pair(client_psk=PSK, server_psk=PSK, client_salt=None, server_salt=None):
    a, b = socket.socketpair()
    a.settimeout(10)
    b.settimeout(10)
    out = {}
    t = threading.Thread(target=lambda: out.update(s=Tunnel.server(b, server_psk, server_salt)))
    t.start()
    client = Tunnel.client(a, client_psk, client_salt)
    t.join()
    return client, out["s"]


def read_raw_record(sock):
    length = int.from_bytes(tun.recv_exact(sock, 4), "big")
    return length, tun.recv_exact(sock, length)


def in_thread(fn, *args):
    t = threading.Thread(target=fn, args=args)
    t.start()
    return t


class TunnelWireTest(unittest.TestCase):
    def pair(self, **kw):
        client, server = tunnel_pair(**kw)
        self.addCleanup(client.sock.close)
        self.addCleanup(server.sock.close)
        return client, server

    def test_handshake_bytes_and_session_key(self):
        a, b = socket.socketpair()
        self.addCleanup(a.close)
        self.addCleanup(b.close)
        cs, ss = b"c" * 12, b"s" * 12
        out = {}
        t = in_thread(lambda: out.update(t=Tunnel.client(a, PSK, cs)))
        self.assertEqual(tun.recv_exact(b, 16), b"VESK" + cs)
        b.sendall(ss)
        t.join()
        self.assertEqual(out["t"].session_key, hashlib.sha256(PSK + cs + ss).digest())
        self.assertEqual((out["t"].send_prefix, out["t"].recv_prefix), (b"C2S\x00", b"S2C\x00"))

    def test_live_records_equal_known_answers(self):
        kat = known_answers()
        client, server = self.pair(client_salt=bytes.fromhex(kat["client_salt"]),
                                     server_salt=bytes.fromhex(kat["server_salt"]))
        self.assertEqual(client.session_key.hex(), kat["session_key"])
        self.assertEqual(client.seal_next(bytes.fromhex(kat["c2s_plaintext"])).hex(), kat["c2s_record_0"])
        self.assertEqual(server.seal_next(bytes.fromhex(kat["s2c_plaintext"])).hex(), kat["s2c_record_0"])
        self.assertEqual(kat["c2s_nonce_0"], "43325300" + "00" * 8)
        self.assertEqual(kat["s2c_nonce_0"], "53324300" + "00" * 8)
        record = bytes.fromhex(kat["c2s_record_0"])
        self.assertEqual(int.from_bytes(record[:4], "big"), len(record) - 4)
        self.assertEqual(open_record(bytes.fromhex(kat["session_key"]), b"C2S\x00", 0, record[4:]),
                         bytes.fromhex(kat["c2s_plaintext"]))

    def test_record_split_and_counters(self):
        for size, lengths in [(65536, [65552]), (65537, [65552, 17]), (1, [17])]:
            with self.subTest(size=size):
                client, server = self.pair()
                data = os.urandom(size)
                t = in_thread(client.send, data)
                got = b""
                for seq, want in enumerate(lengths):
                    length, sealed = read_raw_record(server.sock)
                    self.assertEqual(length, want)
                    nonce = b"C2S\x00" + seq.to_bytes(8, "big")
                    got += AESGCM(server.session_key).decrypt(nonce, sealed, None)
                t.join()
                self.assertEqual(got, data)

    def test_empty_write_sends_nothing_and_empty_record_reads_empty(self):
        client, server = self.pair()
        client.send(b"")
        client.send_raw(client.seal_next(b""))
        client.send(b"x")
        self.assertEqual(server.recv_record(), b"")
        self.assertEqual(server.recv_record(), b"x")
        client.sock.close()
        self.assertIsNone(server.recv_record())

    def test_stream_skips_empty_records(self):
        client, server = self.pair()
        client.send_raw(client.seal_next(b"") + client.seal_next(b"ab"))
        self.assertEqual(TunnelStream(server).recv_piece(), b"ab")

    def test_bad_records(self):
        cases = {
            "length 15": lambda c: (15).to_bytes(4, "big") + b"\0" * 15,
            "length 65553": lambda c: (65553).to_bytes(4, "big"),
            "flipped tag": lambda c: (lambda r: r[:-1] + bytes([r[-1] ^ 1]))(c.seal_next(b"hello")),
            "cut inside record": lambda c: c.seal_next(b"hello")[:10],
        }
        for name, make in cases.items():
            with self.subTest(name):
                client, server = self.pair()
                client.send_raw(make(client))
                client.sock.shutdown(socket.SHUT_WR)
                with self.assertRaises(TunnelError):
                    server.recv_record()

    def test_replayed_record_fails(self):
        client, server = self.pair()
        record = client.seal_next(b"once")
        client.send_raw(record + record)
        self.assertEqual(server.recv_record(), b"once")
        with self.assertRaises(TunnelError):
            server.recv_record()

    def test_wrong_key_fails_first_record_both_ways(self):
        client, server = self.pair(server_psk=OTHER_PSK)
        client.send(b"hi")
        server.send(b"ho")
        with self.assertRaises(TunnelError):
            server.recv_record()
        with self.assertRaises(TunnelError):
            client.recv_record()

    def test_short_handshake(self):
        a, b = socket.socketpair()
        self.addCleanup(b.close)
        a.sendall(b"VESK" + b"123456")
        a.close()
        with self.assertRaises(TunnelError):
            Tunnel.server(b, PSK)

    def test_derive_rejects_bad_salt(self):
        with self.assertRaises(ValueError):
            derive_session_key(PSK, b"short", b"s" * 12)


class BeaconTest(unittest.TestCase):
    FIELDS = {"device_id": "p1", "device_name": "Phone", "service_port": 9000}

    def test_layout_and_both_ciphers(self):
        nonce, ts = b"n" * 12, 1_700_000_000_123
        for cipher, aead in [("chacha", ChaCha20Poly1305), ("aesgcm", AESGCM)]:
            with self.subTest(cipher):
                data = seal_beacon(PSK, self.FIELDS, cipher, ts, nonce)
                body = json.dumps(self.FIELDS, separators=(",", ":")).encode()
                self.assertEqual(data[:5], b"QRVN\x01")
                self.assertEqual(data[5:17], nonce)
                self.assertEqual(int.from_bytes(data[17:25], "big"), ts)
                self.assertEqual(len(data), 25 + len(body) + 16)
                aad = b"QRVN\x01" + data[17:25]
                self.assertEqual(aead(PSK).decrypt(nonce, data[25:], aad), body)
                obj, used, got_ts, got_nonce = open_beacon(PSK, data, now=ts)
                self.assertEqual((obj, used, got_ts, got_nonce), (self.FIELDS, cipher, ts, nonce))

    def test_rejections(self):
        now = 1_700_000_000_000
        good = seal_beacon(PSK, self.FIELDS, "aesgcm", now)
        cases = {
            "stale by 60001 ms": (seal_beacon(PSK, self.FIELDS, ts_ms=now - 60001), now),
            "future by 60001 ms": (seal_beacon(PSK, self.FIELDS, ts_ms=now + 60001), now),
            "altered timestamp": (good[:24] + bytes([good[24] ^ 1]) + good[25:], now),
            "version 2": (good[:4] + b"\x02" + good[5:], now),
            "wrong magic": (b"QRVX" + good[4:], now),
            "41 bytes": (good[:41], now),
            "json array": (seal_beacon(PSK, [1, 2], ts_ms=now), now),
            "not json": (seal_beacon(PSK, b"\xff\x00", ts_ms=now), now),
            "other key": (seal_beacon(OTHER_PSK, self.FIELDS, ts_ms=now), now),
        }
        for name, (data, at) in cases.items():
            with self.subTest(name):
                with self.assertRaises(BeaconError):
                    open_beacon(PSK, data, now=at)
        self.assertEqual(open_beacon(PSK, seal_beacon(PSK, self.FIELDS, ts_ms=now - 60000), now=now)[0],
                         self.FIELDS)

    def test_builder_fields_and_send(self):
        rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rx.bind(("127.0.0.1", 0))
        rx.settimeout(5)
        b = Beacon(PSK, device_id="d", service_port=1234, auth_token="tok", battery_pct="80", transport=None)
        sent = b.send(rx.getsockname()[1], cipher="aesgcm", age_ms=5000)
        data, _ = rx.recvfrom(65536)
        rx.close()
        self.assertEqual(data, sent)
        obj, cipher, ts, _ = open_beacon(PSK, data)
        self.assertEqual(obj, {"device_id": "d", "device_name": "Fake Phone", "service_port": 1234,
                               "auth_token": "tok", "battery_pct": "80"})
        self.assertEqual(cipher, "aesgcm")
        self.assertAlmostEqual(ts, int(time.time() * 1000) - 5000, delta=2000)
        self.assertEqual(len(seal_beacon(PSK, b"x")), 42)


class ServerClientTest(unittest.TestCase):
    """Each behaviour over both transports."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.log_path = os.path.join(self.tmp.name, "log.jsonl")
        self.server = PhoneServer(psk=PSK, token="tok", plain_port=0, log_path=self.log_path,
                                  save_dir=os.path.join(self.tmp.name, "bodies"), timeout=5).start()

    def tearDown(self):
        self.server.stop()
        self.tmp.cleanup()

    def clients(self, token="tok", timeout=5.0):
        return [("tunnel", TunnelClient(self.server.port, PSK, token=token, timeout=timeout)),
                ("plain", PlainClient(self.server.plain_port, token=token, timeout=timeout))]

    def last(self):
        return self.server.requests[-1]

    def test_bodies_are_logged_hashed_and_saved(self):
        body = os.urandom(200_000)
        self.server.route("PUT", "/Download/*", Reply(201, body="stored"))
        for name, client in self.clients():
            for chunked in (False, True):
                with self.subTest(name, chunked=chunked):
                    r = client.request("PUT", "/Download/a%20b.bin?x=1", body=body, chunked=chunked,
                                       chunk_size=30_000)
                    self.assertEqual((r.status, r.reason, r.body, r.closed), (201, "Created", b"stored", True))
                    e = self.last()
                    self.assertEqual((e["transport"], e["method"], e["path"], e["query"]),
                                     (name, "PUT", "/Download/a%20b.bin", "x=1"))
                    self.assertEqual(e["framing"], "chunked" if chunked else "length")
                    self.assertEqual((e["body_length"], e["complete"]), (len(body), True))
                    self.assertEqual(e["body_sha256"], hashlib.sha256(body).hexdigest())
                    with open(e["body_file"], "rb") as f:
                        self.assertEqual(f.read(), body)
                    self.assertIn(["Authorization", "Bearer tok"], e["headers"])
        with open(self.log_path) as f:
            self.assertEqual([json.loads(line)["seq"] for line in f], [e["seq"] for e in self.server.requests])

    def test_authorization(self):
        self.server.route("*", "/x", Reply(200))
        for name, client in self.clients(token="wrong"):
            with self.subTest(name):
                r = client.request("POST", "/x", body=b"secret body")
                self.assertEqual((r.status, r.body), (401, b"Unauthorized"))
                self.assertFalse(self.last()["authorized"])
                self.assertEqual(self.last()["body_length"], 0)
        for name, client in self.clients(token=None):
            with self.subTest(name, header="absent"):
                self.assertEqual(client.request("GET", "/x").status, 401)
        self.server.check_auth = False
        for name, client in self.clients(token=None):
            with self.subTest(name, auth="off"):
                self.assertEqual(client.request("GET", "/x").status, 200)

    def test_route_matching(self):
        s = self.server
        s.route("POST", "/a", Reply(201))
        s.route("*", "/a", Reply(202))           # later wins, any method
        s.route("GET", "/p/*", Reply(203))
        s.route("POST", "/seq", [Reply(500), Reply(204)])
        s.route("POST", "/json", lambda req: {"got": req.json()["n"] + 1, "path": req.path})
        s.route("POST", "/len", lambda req: str(len(req.body)))
        cases = [("POST", "/a", None, 202), ("GET", "/p/deep/x", None, 203), ("GET", "/p", None, 404),
                 ("POST", "/seq", None, 500), ("POST", "/seq", None, 204), ("POST", "/seq", None, 204),
                 ("DELETE", "/nothing", None, 404)]
        for name, client in self.clients():
            s.route("POST", "/seq", [Reply(500), Reply(204)])
            for method, path, body, status in cases:
                with self.subTest(name, method=method, path=path):
                    self.assertEqual(client.request(method, path, body=body).status, status)
            with self.subTest(name, handler="json"):
                r = client.request("POST", "/json", body=b'{"n": 41}')
                self.assertEqual(r.json(), {"got": 42, "path": "/json"})
                self.assertEqual(r.headers.get("content-type"), "application/json")
                self.assertEqual(client.request("POST", "/len", body=b"12345").body, b"5")

    def test_delay_cut_drop_raw(self):
        s = self.server
        s.route("GET", "/slow", Reply(body="late", delay=0.4))
        s.route("GET", "/cut", Reply(body=b"0123456789", cut_after=4))
        s.route("GET", "/cut-reset", Reply(body=b"0123456789" * 1000, cut_after=4, reset=True))
        s.route("GET", "/drop", Reply(drop=True))
        s.route("GET", "/raw", Reply(raw=b"HTTP/1.1 299 Odd\r\nX: y\r\n\r\nrest"))
        for name, client in self.clients():
            with self.subTest(name, reply="delay"):
                t0 = time.monotonic()
                self.assertEqual(client.request("GET", "/slow").body, b"late")
                self.assertGreaterEqual(time.monotonic() - t0, 0.35)
            with self.subTest(name, reply="cut"):
                r = client.request("GET", "/cut")
                self.assertEqual((r.status, r.headers.get("content-length"), r.body, r.closed),
                                 (200, "10", b"0123", True))
            with self.subTest(name, reply="cut with reset"):
                r = client.request("GET", "/cut-reset")
                self.assertFalse(r.closed)
                self.assertLessEqual(len(r.body), 4)
            with self.subTest(name, reply="drop"):
                r = client.request("GET", "/drop")
                self.assertEqual((r.status, r.raw, r.closed), (None, b"", True))
            with self.subTest(name, reply="raw"):
                r = client.request("GET", "/raw")
                self.assertEqual((r.status, r.reason, r.headers.get("x"), r.body), (299, "Odd", "y", b"rest"))

    def test_hang_until_stop(self):
        self.server.route("POST", "/hang", Reply(hang=True))
        for name, client in self.clients(timeout=0.5):
            with self.subTest(name):
                r = client.request("POST", "/hang", body=b"x")
                self.assertIsNone(r.status)
                self.assertFalse(r.closed)
                self.assertEqual(self.last()["reply"]["hang"], True)
        t0 = time.monotonic()
        self.server.stop()
        self.assertLess(time.monotonic() - t0, 3)

    def test_client_stops_mid_body(self):
        self.server.route("PUT", "/up", Reply(200))
        for name, client in self.clients():
            for after in ("close", "reset", "half_close"):
                with self.subTest(name, after=after):
                    n = len(self.server.requests)
                    r = client.request("PUT", "/up", body=b"z" * 100_000, stop_after=1000, after_stop=after)
                    self.assertIsNone(r.status)
                    self.assertEqual(r.body_sent, 1000)
                    e = self.server.wait_for_requests(n + 1)[-1]
                    if after == "reset":
                        # A reset may discard bytes the server had not read yet.
                        self.assertFalse(e.get("complete", False))
                        self.assertIsNone(e.get("status"))
                    else:
                        self.assertEqual((e["complete"], e["body_length"], e["status"]), (False, 1000, None))

    def test_no_half_close_still_answered(self):
        self.server.route("POST", "/p", Reply(body="ok"))
        for name, client in self.clients():
            with self.subTest(name):
                self.assertEqual(client.request("POST", "/p", body=b"abc", half_close=False).body, b"ok")

    def test_streaming_handler(self):
        def handler(req):
            h = hashlib.sha256()
            for piece in req.iter_body():
                h.update(piece)
            return h.hexdigest()
        self.server.route("PUT", "/stream", handler, stream_body=True)
        body = os.urandom(300_000)
        for name, client in self.clients():
            with self.subTest(name):
                r = client.request("PUT", "/stream", body=iter([body[:1000], body[1000:]]), chunked=True)
                self.assertEqual(r.text(), hashlib.sha256(body).hexdigest())
                self.assertEqual(self.last()["body_sha256"], r.text())

    def test_wrong_key_and_bad_request_logged(self):
        r = TunnelClient(self.server.port, OTHER_PSK, token="tok", timeout=5).request("GET", "/x")
        self.assertIsNone(r.status)
        self.assertEqual(self.server.wait_for_requests(1)[-1]["event"], "error")
        with PlainClient(self.server.plain_port, timeout=5).open() as conn:
            conn.send(b"NOSPACE\r\nHost: x\r\n\r\n")
            self.assertEqual(conn.read_response().status, 400)

    def test_plain_bytes_on_tunnel_port_are_refused(self):
        r = PlainClient(self.server.port, token="tok", timeout=5).request("GET", "/x")
        self.assertIsNone(r.status)
        self.assertIn("bad magic", self.server.wait_for_requests(1)[-1]["error"])


class AddressTest(unittest.TestCase):
    def test_other_loopback_addresses(self):
        """Serving on 127.0.0.2 and calling from it: how tests reach code paths that treat
        127.0.0.1 specially."""
        with PhoneServer(psk=PSK, token="t", mode="auto", host="127.0.0.2") as s:
            s.route("GET", "/x", Reply(body="hi"))
            for client in (TunnelClient(s.port, PSK, host="127.0.0.2", token="t", timeout=5, source="127.0.0.3"),
                           PlainClient(s.port, host="127.0.0.2", token="t", timeout=5, source="127.0.0.3")):
                self.assertEqual(client.request("GET", "/x").body, b"hi")
            self.assertEqual([e["peer"].split(":")[0] for e in s.requests], ["127.0.0.3"] * 2)


class AutoModeTest(unittest.TestCase):
    def test_one_port_both_transports(self):
        with PhoneServer(psk=PSK, token="t", mode="auto") as s:
            s.route("GET", "/x", Reply(body="hi"))
            for client in (TunnelClient(s.port, PSK, token="t", timeout=5), PlainClient(s.port, token="t", timeout=5)):
                self.assertEqual(client.request("GET", "/x").body, b"hi")
            self.assertEqual([e["transport"] for e in s.requests], ["tunnel", "plain"])


class CommandLineTest(unittest.TestCase):
    def run_cli(self, *args, **kw):
        env = dict(os.environ, PYTHONPATH=HERE)
        return subprocess.run([PYTHON, "-m", "fakephone", *args], env=env, capture_output=True, text=True,
                              timeout=60, **kw)

    def spawn_serve(self, *args):
        env = dict(os.environ, PYTHONPATH=HERE)
        p = subprocess.Popen([PYTHON, "-m", "fakephone", "serve", *args], env=env, stdout=subprocess.PIPE,
                             text=True)
        info = json.loads(p.stdout.readline())
        return p, info

    def stop(self, p):
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=10), 0)
        p.stdout.close()

    def test_serve_call_and_sigterm(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, "script.json")
            with open(script, "w") as f:
                json.dump({"routes": [{"method": "POST", "path": "/mirel-api/clipboard", "status": 200,
                                       "body_json": {"ok": True}},
                                      {"path": "/seq", "replies": [{"status": 503}, {"status": 200, "body": "b"}]}]},
                          f)
            log = os.path.join(tmp, "log.jsonl")
            p, info = self.spawn_serve("--show-key", "--plain-port", "0", "--script", script, "--log", log)
            try:
                self.assertEqual(info["event"], "listening")
                self.assertEqual(len(base64.b64decode(info["psk_base64"])), 32)
                self.assertRegex(info["token"], "^[0-9a-f]{32}$")
                out = self.run_cli("call", "--port", str(info["port"]), "--psk", info["psk_base64"], "--token",
                                   info["token"], "--path", "/mirel-api/clipboard", "--body", '{"text":"hi"}',
                                   "--header", "Content-Type: application/json")
                self.assertEqual(out.returncode, 0, out.stderr)
                res = json.loads(out.stdout)
                self.assertEqual((res["status"], json.loads(res["body_text"])), (200, {"ok": True}))
                statuses = [json.loads(self.run_cli("call", "--plain", "--port", str(info["plain_port"]), "--token",
                                                    info["token"], "--path", "/seq").stdout)["status"]
                            for _ in range(2)]
                self.assertEqual(statuses, [503, 200])
            finally:
                self.stop(p)
            with open(log) as f:
                entries = [json.loads(line) for line in f]
            self.assertEqual([e["path"] for e in entries], ["/mirel-api/clipboard", "/seq", "/seq"])
            self.assertIn(["Content-Type", "application/json"], entries[0]["headers"])
            self.assertEqual(entries[0]["body_sha256"], hashlib.sha256(b'{"text":"hi"}').hexdigest())

    def test_beacon_command(self):
        rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rx.bind(("127.0.0.1", 0))
        rx.settimeout(10)
        key = base64.b64encode(PSK).decode()
        out = self.run_cli("beacon", "--psk", key, "--port", str(rx.getsockname()[1]), "--cipher", "aesgcm",
                           "--token", "tk", "--field", "battery_pct=55", "--field", "transport=\"usb\"",
                           "--ts-ms", "1700000000000", "--nonce", "00" * 12)
        self.assertEqual(out.returncode, 0, out.stderr)
        data, _ = rx.recvfrom(65536)
        rx.close()
        self.assertEqual(data.hex(), json.loads(out.stdout)["hex"])
        obj, cipher, ts, nonce = open_beacon(PSK, data, max_drift_ms=None)
        self.assertEqual((obj["battery_pct"], obj["transport"], obj["auth_token"], cipher, ts, nonce),
                         (55, "usb", "tk", "aesgcm", 1700000000000, bytes(12)))

    def test_vectors_command(self):
        out = self.run_cli("vectors", "--client-salt", "11" * 12)
        self.assertEqual(json.loads(out.stdout), known_answers(client_salt=bytes.fromhex("11" * 12)))

    def test_large_streamed_put_in_bounded_memory(self):
        """1 GiB through the tunnel into a server process whose peak memory stays small."""
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        log = os.path.join(tmp.name, "log.jsonl")
        p, info = self.spawn_serve("--show-key", "--log", log)
        size = 1 << 30
        block = os.urandom(65536)

        def blocks():
            for _ in range(size // len(block)):
                yield block
        try:
            client = TunnelClient(info["port"], base64.b64decode(info["psk_base64"]), token=info["token"],
                                  timeout=60)
            r = client.request("PUT", "/Download/big.bin", body=blocks(), content_length=size)
            self.assertEqual(r.status, 404)
        finally:
            self.stop(p)
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        self.assertLess(peak_kib, 200 * 1024)
        with open(log) as f:
            entry = json.loads(f.readline())
        self.assertEqual((entry["body_length"], entry["complete"]), (size, True))


if __name__ == "__main__":
    unittest.main()
