"""Decodes our pairing URLs with the standard library's parser and checks that each holds
exactly v, key, ip and name, with the original values."""
import json
import subprocess
import sys
from urllib.parse import parse_qs, urlsplit

lines = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout.splitlines()
assert lines, "the tool printed nothing"
failures = []
for line in lines:
    case = json.loads(line)
    parts = urlsplit(case["url"])
    query = parse_qs(parts.query, keep_blank_values=True, strict_parsing=True)
    expected = {"v": ["1"], "key": [case["key"]], "ip": [case["ip"]], "name": [case["name"]]}
    if (parts.scheme, parts.netloc, parts.path, parts.fragment) != ("daverost", "pair", "", "") or query != expected:
        failures.append(f"{case['name']!r}: {case['url']} -> {parts} {query}")
for failure in failures:
    print(failure)
print(f"{len(lines) - len(failures)} of {len(lines)} URLs decoded to their values")
sys.exit(1 if failures else 0)
