"""The phone's messages API: contacts, recent SMS and sending an SMS, answered from a store the
test fills. A sent SMS is recorded and shows up in the next recent-SMS reply, as on a phone.

    store = MessagesStore(contacts=[{"name": "Anna", "number": "+48 600 100 200"}],
                          messages=[{"address": "600100200", "body": "hej", "date": 1.7e12, "isOutgoing": False}])
    with PhoneServer(psk=key, token="tok") as phone:
        store.install(phone)
        phone.route("POST", "/mirel-api/contacts", Reply(401))   # a scripted failure wins over the store

Command line (prints the `serve` command's listening line, runs until SIGTERM or SIGINT):
    python3 -m fakephone.messages --data DATA.json [--script S.json] [serve's options]
DATA.json: {"contacts": [...], "messages": [...], "contactsPermissionMissing": false,
"smsPermissionMissing": false, "sendReply": {...reply script...}}. With "sendReply" a send is
answered from that script (and not recorded); otherwise with {"ok": true}. The script's routes
are installed after the store's, so they win.
"""

from __future__ import annotations

import argparse
import base64
import json
import os
import sys
import threading
import time

from .server import PhoneServer, Reply, serve_until_signalled


class MessagesStore:
    def __init__(self, contacts=None, messages=None, contacts_permission_missing=False,
                 sms_permission_missing=False, send_reply: Reply | None = None):
        self.contacts = list(contacts or [])
        self.messages = list(messages or [])
        self.contacts_permission_missing = contacts_permission_missing
        self.sms_permission_missing = sms_permission_missing
        self.send_reply = send_reply
        self.sent: list[dict] = []
        self._lock = threading.Lock()

    def install(self, server: PhoneServer) -> None:
        server.route("POST", "/mirel-api/contacts", self._contacts)
        server.route("POST", "/mirel-api/sms-recent", self._recent)
        server.route("POST", "/mirel-api/send-sms", self._send)

    def _contacts(self, req):
        with self._lock:
            return {"permissionMissing": self.contacts_permission_missing, "contacts": list(self.contacts)}

    def _recent(self, req):
        with self._lock:
            return {"permissionMissing": self.sms_permission_missing, "messages": list(self.messages)}

    def _send(self, req):
        try:
            body = req.json()
        except ValueError:
            return Reply(400, body=json.dumps({"ok": False, "message": "bad JSON"}))
        to, text = (body.get("to"), body.get("text")) if isinstance(body, dict) else (None, None)
        if not isinstance(to, str) or not isinstance(text, str) or not to or not text:
            return Reply(400, body=json.dumps({"ok": False, "message": "to and text wanted"}))
        if self.send_reply is not None:
            return self.send_reply
        with self._lock:
            self.sent.append({"to": to, "text": text})
            self.messages.insert(0, {"address": to, "body": text, "date": time.time() * 1000,
                                     "isOutgoing": True})
        return {"ok": True}


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(prog="fakephone.messages")
    ap.add_argument("--data", required=True, help="JSON file: contacts, messages, flags, sendReply")
    ap.add_argument("--script", help="JSON script of routes that win over the store")
    ap.add_argument("--psk", help="pre-shared key, standard Base64 (32 bytes)")
    ap.add_argument("--token")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--log")
    ap.add_argument("--save-dir", help="save every request body into this folder")
    ap.add_argument("--timeout", type=float, default=30.0)
    args = ap.parse_args(argv)

    with open(args.data, encoding="utf-8") as f:
        data = json.load(f)
    send = data.get("sendReply")
    store = MessagesStore(data.get("contacts"), data.get("messages"),
                          bool(data.get("contactsPermissionMissing", False)),
                          bool(data.get("smsPermissionMissing", False)),
                          Reply.from_json(send) if send is not None else None)
    psk = base64.b64decode(args.psk, validate=True) if args.psk else None
    server = PhoneServer(psk=psk, token=args.token, port=args.port, host=args.host, log_path=args.log,
                         save_dir=args.save_dir, timeout=args.timeout)
    store.install(server)
    if args.script:
        with open(args.script, encoding="utf-8") as f:
            server.load_script(json.load(f))
    return serve_until_signalled(server, lambda started: {
        "event": "listening", "pid": os.getpid(), "host": args.host, "mode": "tunnel", "port": started.port})


if __name__ == "__main__":
    sys.exit(main())
