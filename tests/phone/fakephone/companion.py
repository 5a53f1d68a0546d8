"""The companion app's own endpoints: the one-shot actions (ring, reply, call action, open a
link, open a notification) answered 200, and the recent photos served from a folder."""

from __future__ import annotations

import base64
import os

from .server import Reply

ACTIONS = ("/mirel-api/ring", "/mirel-api/reply", "/mirel-api/call-action", "/mirel-api/open-url",
           "/mirel-api/open-notification")
PHOTO_PREFIX = "/DCIM/Camera/"
THUMB_SUFFIX = ".thumb"


def _photos(folder: str) -> list[str]:
    """The photo files of the folder, newest first (their thumbnails left out)."""
    names = [n for n in os.listdir(folder)
             if not n.endswith(THUMB_SUFFIX) and os.path.isfile(os.path.join(folder, n))]
    return sorted(names, key=lambda n: (os.path.getmtime(os.path.join(folder, n)), n), reverse=True)


def recent_photos(folder: str) -> dict:
    """{"photos": [{"name", "webPath", "thumb"}]}; the thumbnail is <name>.thumb when present,
    else the photo itself."""
    entries = []
    for name in _photos(folder):
        path = os.path.join(folder, name)
        thumb = path + THUMB_SUFFIX if os.path.exists(path + THUMB_SUFFIX) else path
        with open(thumb, "rb") as f:
            entries.append({"name": name, "webPath": PHOTO_PREFIX + name,
                            "thumb": base64.b64encode(f.read()).decode()})
    return {"photos": entries}


def add_companion_routes(server, photos_dir: str | None = None) -> None:
    """Routes added before a script, so the script's own routes win."""
    for path in ACTIONS:
        server.route("POST", path, Reply(200, b"{}", headers=[("Content-Type", "application/json")]))
    if photos_dir is None:
        return
    server.route("POST", "/mirel-api/recent-photos", lambda req: recent_photos(photos_dir))

    def photo(req):
        name = os.path.basename(req.path[len(PHOTO_PREFIX):])
        path = os.path.join(photos_dir, name)
        if not name or not os.path.isfile(path):
            return Reply(404, b"Not Found")
        with open(path, "rb") as f:
            return Reply(200, f.read(), headers=[("Content-Type", "application/octet-stream")])

    server.route("GET", PHOTO_PREFIX + "*", photo)
