"""Runs the benchmark programs with arguments they can't use and checks that each refuses them at
once (exit status 2, the reason and the usage on standard error) instead of measuring nothing; a
small size is still taken and measured. Arguments: the programs' paths. A program that does not
refuse is stopped with everything it started (its own process group) after a few seconds; no case
asks for a size that would fill memory or disk should it be taken."""
import os
import signal
import subprocess
import sys
import tempfile

programs = {os.path.basename(path): path for path in sys.argv[1:]}

refused = {
    "link_tunnel_bench": [
        ["0.5x"], ["0"], ["-1"], ["abc"], ["nan"], ["1e30"],
        ["0.0001"],  # under 1 MiB
        ["17179869184"],  # whole GiB that once wrapped to 0 bytes
        ["1", "0"], ["1", "-2"], ["1", "2.5"], ["1", "x"], ["1", "99999999999999999999"], ["1", "1", "1"],
    ],
    "drive_bridge_bench": [["0"], ["abc"], ["0.0001"], ["1", "0"], ["1", "x"], ["1", "1", "put"]],
    "sync_receiver_upload_bench": [["0"], ["abc"], ["0.0001"], ["1", "0"], ["1", "1.5"]],
    "sync_receiver_serve": [["x"], ["-1"], ["70000"], ["8080", "1"]],
    "screen_display_bench": [
        ["--seconds", "0"], ["--seconds", "abc"], ["--runs", "0"], ["--runs", "x"], ["--threads", "0"],
        ["--width", "-5"], ["--cap-mib", "0"], ["--phase", "flod"], ["--second", "5"], ["--runs"],
    ],
    "screen_app_icons_bench": [["0"], ["x"], ["6", "-1"], ["6", "100000"], ["6", "1", "1"]],
    "screen_dock_follow_bench": [["0"], ["x"], ["60", "0"], ["60", "2.5"]],
    "photos_bench": [["--rounds", "0"], ["--rounds", "x"], ["--round", "3"], ["--rounds"]],
}



def run(arguments, env, seconds):
    """The finished run, or None when it was still running after `seconds` (then stopped)."""
    child = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=env, start_new_session=True)
    try:
        stdout, stderr = child.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        return None
    return subprocess.CompletedProcess(arguments, child.returncode, stdout, stderr)


failures = []
checked = 0
with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_DATA_HOME=f"{home}/data")
    for name, cases in refused.items():
        if name not in programs:
            continue
        for arguments in cases:
            checked += 1
            shown = f"{name} {' '.join(arguments)}"
            done = run([programs[name], *arguments], env, 10)
            if done is None:
                failures.append(f"{shown}: still running after 10 s")
            elif done.returncode != 2 or f"usage: {name}" not in done.stderr or done.stdout:
                failures.append(f"{shown}: exit {done.returncode}, stdout {done.stdout[:200]!r}, "
                                f"stderr {done.stderr[:300]!r}")

    # A fraction of a GiB is a size: 0.001 GiB runs 1 MiB and prints finite figures.
    if "link_tunnel_bench" in programs:
        checked += 1
        done = run([programs["link_tunnel_bench"], "0.001", "1"], env, 120)
        if done is None or done.returncode != 0 or "1 MiB per run" not in done.stdout or "nan" in done.stdout:
            failures.append(f"link_tunnel_bench 0.001 1: {done}")

for failure in failures:
    print(failure)
print(f"{checked - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures or checked == 0 else 0)
