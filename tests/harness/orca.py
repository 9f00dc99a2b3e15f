"""Orca, the screen reader, on a session's accessibility bus, with its speech read back as text.

Orca runs with a preferences folder of its own (`orca -u DIR`) whose orca-customizations.py
names a speech server module that writes each utterance to a file as it is spoken (no sound
device, no speech-dispatcher). Its own --debug-file would only be complete once Orca exits.

Needs what screenreader.Reader needs (a private session bus, the bus launcher) and `orca`.
Orca starts only where no other Orca of the same user runs: a case waits for another case's Orca
to end, and skips beside the user's own."""

import os
import re
import shutil
import signal

from . import TIMEOUT, HarnessError, wait_for

READY = "Screen reader on."  # Orca's first utterance once it listens
OURS = "kesto-e2e-"  # in the command line of an Orca a case started (its prefs folder)


def other_orcas():
    """The command lines of the Orca processes of this user, by pid, as Orca itself finds
    them (by process name)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat(f"/proc/{entry}").st_uid != os.getuid():
                continue
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() != "orca":
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                found[int(entry)] = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
    return found


def missing():
    """Why Orca cannot run here, or None."""
    if not shutil.which("orca"):
        return "no orca"
    return None


def words(text):
    """`text` as a screen reader's listener compares it: lower case, punctuation as pauses, and
    a push button by one name (Orca 48 says "button")."""
    said = " ".join(re.sub(r"[.,:;!?]", " ", text.lower()).split())
    return said.replace("push button", "button")


def in_order(want, said):
    """Whether the words of `want` come in `said` in their order, others maybe between."""
    rest = iter(said.split())
    return all(word in rest for word in want.split())


class Orca:
    """Orca listening on `session`'s accessibility bus (a screenreader.Reader must have started
    it), speaking through the server module at `speech_module` (a .py file)."""

    def __init__(self, session, speech_module):
        self.session = session
        prefs = os.path.join(session.tmp, "orca")
        os.mkdir(prefs)
        folder, module = os.path.split(os.path.abspath(speech_module))
        with open(os.path.join(prefs, "orca-customizations.py"), "w") as f:
            f.write(
                "import sys\n"
                f"sys.path.insert(0, {folder!r})\n"
                "import orca.settings\n"
                f"orca.settings.speechServerFactory = {module[:-3]!r}\n"
                f"orca.settings.speechFactoryModules = [{module[:-3]!r}]\n")
        self.file = os.path.join(session.tmp, "orca-speech.txt")
        open(self.file, "w").close()
        self.proc = None
        # Two Orcas that start at once may each see the other and both refuse.
        for _ in range(3):
            self._wait_alone()
            # GSettings in memory: Orca sets the desktop's accessibility flag, and not in the
            # caller's settings.
            self.proc = session.start_service(
                "orca", ["orca", "-u", prefs],
                extra={"ORCA_SPEECH_FILE": self.file, "GSETTINGS_BACKEND": "memory"})
            if wait_for("Orca to start speaking", self._started) == "speaking":
                return
        raise HarnessError("orca exited with status 1 at each of three starts (is another "
                           "Orca starting each time?)")

    def _wait_alone(self):
        from .runner import Skip

        def alone():
            others = other_orcas()
            # An Orca on its way out has no command line left.
            theirs = [cmd for cmd in others.values() if cmd and OURS not in cmd]
            if theirs:
                raise Skip(f"this user's own Orca runs ({theirs[0]}), and Orca runs once a user")
            return not others

        wait_for("the Orca of another case to end", alone, timeout=3 * TIMEOUT)

    def _started(self):
        """"speaking" once Orca speaks, "refused" if it exited as it does beside another
        Orca (status 1; the other may have ended since)."""
        if self.proc.poll() is not None:
            if self.proc.returncode == 1:
                return "refused"
            raise HarnessError(f"orca exited with status {self.proc.returncode}")
        with open(self.file, encoding="utf-8") as f:
            return "speaking" if READY in f.read() else None

    def utterances(self):
        """Everything said so far, one utterance an item."""
        if self.proc.poll() is not None:
            raise HarnessError(f"orca exited with status {self.proc.returncode}")
        with open(self.file, encoding="utf-8") as f:
            return f.read().splitlines()

    def mark(self):
        """A place in the speech: what comes after it is what the next moves make Orca say."""
        return len(self.utterances())

    def heard(self, since):
        return " ".join(self.utterances()[since:])

    def wait_heard(self, text, since, what=None, between=False):
        """Waits until Orca has said `text`, word for word (see `words`), after `since`; with
        `between`, other words may come between its words, but not out of their order. Returns
        everything said after `since` by then."""
        want = words(text)

        def probe():
            said = self.heard(since)
            heard = in_order(want, words(said)) if between else want in words(said)
            return said if heard else None

        try:
            return wait_for(what or f"Orca to say {text!r}", probe)
        except HarnessError as e:
            raise HarnessError(f"{e}; it said {self.utterances()[since:]}") from None

    def wait_more(self, since, what):
        """Waits until Orca says anything after `since`; returns what it said."""
        return wait_for(what, lambda: self.heard(since))

    def stop(self):
        """An idle Orca ignores SIGTERM; nothing of it needs to be saved."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()
