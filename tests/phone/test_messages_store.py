"""Self-tests of the fake phone's messages API (fakephone/messages.py)."""

import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from fakephone import PhoneServer, Reply, TunnelClient  # noqa: E402
from fakephone.messages import MessagesStore  # noqa: E402

PSK = bytes(range(32))


class MessagesStoreTest(unittest.TestCase):
    def setUp(self):
        self.store = MessagesStore(contacts=[{"name": "Anna", "number": "600100200"}],
                                   messages=[{"address": "600100200", "body": "hej", "date": 1000,
                                              "isOutgoing": False}],
                                   sms_permission_missing=True)
        self.server = PhoneServer(psk=PSK, token="tok", timeout=5).start()
        self.store.install(self.server)
        self.client = TunnelClient(self.server.port, PSK, token="tok", timeout=5)

    def tearDown(self):
        self.server.stop()

    def post(self, path, body=None):
        resp = self.client.request("POST", path, body=json.dumps(body).encode() if body is not None else None)
        return resp.status, json.loads(resp.body or b"null")

    def test_lists_come_with_their_permission_flags(self):
        self.assertEqual(self.post("/mirel-api/contacts"),
                         (200, {"permissionMissing": False, "contacts": [{"name": "Anna", "number": "600100200"}]}))
        status, body = self.post("/mirel-api/sms-recent")
        self.assertEqual((status, body["permissionMissing"], len(body["messages"])), (200, True, 1))

    def test_a_sent_sms_is_recorded_and_listed_first(self):
        self.assertEqual(self.post("/mirel-api/send-sms", {"to": "+48 600", "text": "ok?"}), (200, {"ok": True}))
        self.assertEqual(self.store.sent, [{"to": "+48 600", "text": "ok?"}])
        first = self.post("/mirel-api/sms-recent")[1]["messages"][0]
        self.assertEqual((first["address"], first["body"], first["isOutgoing"]), ("+48 600", "ok?", True))

    def test_a_send_without_both_strings_is_refused(self):
        for body in ({"to": "1"}, {"to": 5, "text": "x"}, ["x"]):
            status, reply = self.post("/mirel-api/send-sms", body)
            self.assertEqual((status, reply["ok"]), (400, False))
        self.assertEqual(self.store.sent, [])

    def test_scripted_routes_win_over_the_store(self):
        self.server.route("POST", "/mirel-api/contacts", Reply(500))
        self.assertEqual(self.client.request("POST", "/mirel-api/contacts").status, 500)


if __name__ == "__main__":
    unittest.main()
