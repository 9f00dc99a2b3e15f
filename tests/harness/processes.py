"""Ending what a test started: the process by its id, then whatever it left in its session."""

import os
import signal
import subprocess


def end(proc):
    """Stops a process we started, then what is left in the session it leads, and closes the
    pipes we hold to it."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        leader = [proc.pid] if proc.poll() is None else []  # a reaped pid may be someone else's
        for pid in leader + session_members(proc.pid):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            proc.wait(timeout=5)
            if not session_members(proc.pid):
                break
        except subprocess.TimeoutExpired:
            pass
    for pipe in (proc.stdin, proc.stdout):
        if pipe:
            pipe.close()


def session_members(sid):
    """Live processes of session `sid`, other than its leader (every process we start leads its
    own session, so what it leaves behind is found here)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == sid:
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        state, session = fields[0], int(fields[3])
        if session == sid and state != "Z":
            found.append(int(entry))
    return found
