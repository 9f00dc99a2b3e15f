"""A speech server for Orca that writes what it would say to a file, one utterance a line, as it
says it: the screen reader's speech as text, without a sound device or speech-dispatcher.

Orca imports it by the name its settings give as the speech server factory; the file comes from
ORCA_SPEECH_FILE in Orca's environment. Each line is flushed at once, so a reader of the file sees
an utterance as soon as Orca has spoken it. Orca 43 (Debian 12) calls the server's methods by
names in camel case, Orca 48 (Debian 13) some of them in snake case: both are here."""

import os

from orca import speechserver

_FILE = os.environ.get("ORCA_SPEECH_FILE")


def _write(text):
    if _FILE and text and text.strip():
        # One line an utterance: a text that spans lines is still one thing said.
        with open(_FILE, "a", encoding="utf-8") as out:
            out.write(" ".join(text.split()) + "\n")


class SpeechServer(speechserver.SpeechServer):
    _active = None

    @staticmethod
    def getFactoryName():
        return "Speech to a file"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer.getSpeechServer()]

    @staticmethod
    def getSpeechServer(info=None):
        if SpeechServer._active is None:
            SpeechServer._active = SpeechServer()
        return SpeechServer._active

    get_speech_server = getSpeechServer

    @staticmethod
    def shutdownActiveServers():
        SpeechServer._active = None

    def getInfo(self):
        return [self.getFactoryName(), "file"]

    get_info = getInfo

    def getVoiceFamilies(self):
        return []

    def speak(self, text=None, acss=None, interrupt=True):
        _write(text)

    def speakCharacter(self, character, acss=None):
        _write(character)

    speak_character = speakCharacter

    def sayAll(self, utteranceIterator, progressCallback):
        for context, _ in utteranceIterator:
            _write(context.utterance)
            progressCallback(context, speechserver.SayAllContext.COMPLETED)

    say_all = sayAll
