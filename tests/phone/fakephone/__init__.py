"""The fake phone: an independent stand-in for the companion phone app in tests."""

from .beacon import Beacon, BeaconError, open_beacon, seal_beacon, send_datagram
from .client import Connection, PlainClient, Response, TunnelClient
from .httpwire import Headers
from .server import PhoneServer, Reply, Request, Route
from .tunnel import Tunnel, TunnelError, derive_session_key, open_record, record_nonce, seal_record
from .vectors import known_answers

__all__ = [
    "Beacon", "BeaconError", "open_beacon", "seal_beacon", "send_datagram",
    "Connection", "PlainClient", "Response", "TunnelClient", "Headers",
    "PhoneServer", "Reply", "Request", "Route",
    "Tunnel", "TunnelError", "derive_session_key", "open_record", "record_nonce", "seal_record",
    "known_answers",
]
