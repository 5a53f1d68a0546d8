#!/usr/bin/python3
"""A stand-in for adb that answers from a scenario file and logs every argument list.

Install it (a symlink or a copy) under the name `adb`. It reads the scenario from
$FAKE_ADB_SCENARIO, else from `adb-scenario.json` beside the path it was started by, and appends
one JSON line per run to $FAKE_ADB_LOG, else to `adb-log.jsonl` there.

Scenario:
  {"rules": [{"args": ["devices"], "output": "List of devices attached\\nX\\tdevice\\n"},
             {"args": ["connect", "*"], "responses": [{"output": "no route", "exit": 1},
                                                      {"output": "connected to x"}]},
             {"prefix": ["-s", "X", "shell"], "exit": 0}],
   "default": {"output": "", "exit": 0}}

A rule matches on the exact argument list ("args", where "*" stands for any one argument) or
on its beginning ("prefix"); the first matching rule answers. Its answer is the rule itself or,
with "responses", the answers taken in turn across runs (the last one repeats).

Answer fields: "output" (text to standard output), "output_base64" (bytes to standard output),
"repeat" (write the output this many times), "stderr" (text to standard error), "exit" (exit
status, default 0), "delay" (seconds before answering), "hang" (never answer), "stdin_log" (append each line read from standard input there until
it ends, as a long-lived shell), "child_pid_file"
(start a long-sleeping child first and write its process id there), "meet" ({"folder", "parties",
"timeout"}: each run leaves a mark in the folder and answers only once `parties` runs are
there at the same time; alone past the time-out, it writes "alone" and exits with status 3).
"""
import base64
import fcntl
import json
import os
import subprocess
import sys
import time


def here(name):
    return os.path.join(os.path.dirname(os.path.abspath(sys.argv[0])), name)


def matches(rule, args):
    if "args" in rule:
        pattern = rule["args"]
        return len(pattern) == len(args) and all(p == "*" or p == a for p, a in zip(pattern, args))
    if "prefix" in rule:
        pattern = rule["prefix"]
        return len(pattern) <= len(args) and all(p == "*" or p == a for p, a in zip(pattern, args))
    return False


def main():
    args = sys.argv[1:]
    scenario_path = os.environ.get("FAKE_ADB_SCENARIO") or here("adb-scenario.json")
    log_path = os.environ.get("FAKE_ADB_LOG") or here("adb-log.jsonl")
    try:
        with open(scenario_path, encoding="utf-8") as f:
            scenario = json.load(f)
    except FileNotFoundError:
        scenario = {}

    index = None
    for i, rule in enumerate(scenario.get("rules", [])):
        if matches(rule, args):
            index = i
            break
    rule = scenario["rules"][index] if index is not None else scenario.get("default", {})

    # Count earlier runs of the same rule and log this one, under a lock so runs that overlap
    # take their turns in order.
    with open(log_path, "a+", encoding="utf-8") as log:
        fcntl.flock(log, fcntl.LOCK_EX)
        log.seek(0)
        earlier = sum(1 for line in log if line.strip() and json.loads(line).get("rule") == index and index is not None)
        entry = {"args": args, "rule": index, "pid": os.getpid(),
                 "server_port": os.environ.get("ANDROID_ADB_SERVER_PORT")}
        log.write(json.dumps(entry) + "\n")
        log.flush()
        fcntl.flock(log, fcntl.LOCK_UN)

    answer = rule
    if "responses" in rule:
        responses = rule["responses"]
        answer = responses[min(earlier, len(responses) - 1)]

    if answer.get("child_pid_file"):
        child = subprocess.Popen(["/bin/sleep", "300"])
        with open(answer["child_pid_file"], "w") as f:
            f.write(str(child.pid))
    if answer.get("meet"):
        meet = answer["meet"]
        os.makedirs(meet["folder"], exist_ok=True)
        open(os.path.join(meet["folder"], str(os.getpid())), "w").close()
        deadline = time.monotonic() + float(meet.get("timeout", 10))
        while len(os.listdir(meet["folder"])) < int(meet["parties"]):
            if time.monotonic() > deadline:
                sys.stdout.write("alone")
                sys.exit(3)
            time.sleep(0.01)
    if answer.get("delay"):
        time.sleep(float(answer["delay"]))
    if answer.get("stdin_log"):
        # A long-lived shell: every line it is sent is kept, until its input ends.
        for line in sys.stdin:
            with open(answer["stdin_log"], "a", encoding="utf-8") as f:
                f.write(line)
    if answer.get("hang"):
        while True:
            time.sleep(3600)

    repeat = int(answer.get("repeat", 1))
    out = sys.stdout.buffer
    if "output_base64" in answer:
        data = base64.b64decode(answer["output_base64"])
    else:
        data = answer.get("output", "").encode("utf-8")
    for _ in range(repeat):
        out.write(data)
    out.flush()
    if answer.get("stderr"):
        sys.stderr.write(answer["stderr"])
        sys.stderr.flush()
    sys.exit(int(answer.get("exit", 0)))


if __name__ == "__main__":
    main()
