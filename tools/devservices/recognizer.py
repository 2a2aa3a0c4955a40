"""The relay's offline recogniser: PocketSphinx with its US English model (Debian packages
python3-pocketsphinx and pocketsphinx-en-us), decoding a stream of 16 kHz mono s16le audio.

A StreamingRecognizer is one decoder, used by one session at a time; every method blocks
while PocketSphinx works, so callers run them on a worker thread, one call at a time.
Loading a decoder takes a second or two: DecoderPool keeps loaded ones for the next session.
"""
import asyncio
import os
import re
import threading

MODEL_DIR = os.environ.get("PARLOVO_POCKETSPHINX_MODEL", "/usr/share/pocketsphinx/model/en-us")
FRAMES_PER_SECOND = 100  # PocketSphinx's 10 ms frames

# Entries of the word segmentation that are not words: sentence marks, silence and noise
# models ("<sil>", "[NOISE]", "++GARBAGE++").
_FILLER = re.compile(r"^(<.*>|\[.*\]|\+\+.*\+\+)$")
# An alternative pronunciation's suffix: "read(2)".
_VARIANT = re.compile(r"\(\d+\)$")


class Hypothesis:
    def __init__(self, text, words, confidence):
        self.text = text
        self.words = words  # [(word, start_seconds, end_seconds, confidence)], start from the utterance start
        self.confidence = confidence


def load_decoder():
    """Loads one decoder. Raises RuntimeError naming the missing package or model file."""
    try:
        from pocketsphinx import pocketsphinx as ps
    except ImportError as e:
        raise RuntimeError("the PocketSphinx Python module is missing (Debian package python3-pocketsphinx)") from e
    paths = {"-hmm": f"{MODEL_DIR}/en-us", "-lm": f"{MODEL_DIR}/en-us.lm.bin", "-dict": f"{MODEL_DIR}/cmudict-en-us.dict"}
    for path in paths.values():
        if not os.path.exists(path):
            raise RuntimeError(f"the English model is missing: {path} (Debian package pocketsphinx-en-us)")
    config = ps.Decoder.default_config()
    for option, path in paths.items():
        config.set_string(option, path)
    config.set_string("-logfn", "/dev/null")
    # Live cepstral mean normalisation: the model's own batch setting needs the whole
    # utterance up front, which a stream does not have.
    config.set_string("-cmn", "live")
    # The second (flat) pass roughly doubles the work for little gain on short utterances,
    # and it would delay the results that Finalize waits for.
    config.set_boolean("-fwdflat", False)
    config.set_int("-maxhmmpf", 3000)
    return ps.Decoder(config)


class StreamingRecognizer:
    """One utterance at a time: feed() audio, partial() for interim text, end() for the
    final text of the utterance (which also starts the next one)."""

    def __init__(self, decoder):
        self._decoder = decoder
        self._logmath = decoder.get_logmath()
        self._in_utterance = False
        self._frames_fed = 0

    def begin(self):
        if not self._in_utterance:
            self._decoder.start_utt()
            self._in_utterance = True
            self._frames_fed = 0

    def feed(self, pcm):
        """Decodes a piece of audio; returns whether the decoder hears speech at its end."""
        self.begin()
        self._decoder.process_raw(pcm, False, False)
        self._frames_fed += len(pcm) // 320
        return bool(self._decoder.get_in_speech())

    def has_audio(self):
        return self._in_utterance and self._frames_fed > 0

    def partial(self):
        if not self._in_utterance:
            return Hypothesis("", [], 0.0)
        hyp = self._decoder.hyp()
        return Hypothesis(_clean(hyp.hypstr) if hyp else "", [], 0.0)

    def end(self):
        """Ends the utterance and returns its hypothesis; the recogniser is then idle."""
        if not self._in_utterance:
            return Hypothesis("", [], 0.0)
        self._decoder.end_utt()
        self._in_utterance = False
        hyp = self._decoder.hyp()
        text = _clean(hyp.hypstr) if hyp else ""
        words = []
        confidences = []
        for seg in self._decoder.seg():
            word = _VARIANT.sub("", seg.word)
            if not word or _FILLER.match(word):
                continue
            confidence = self._probability(seg.prob)
            confidences.append(confidence)
            words.append((word, seg.start_frame / FRAMES_PER_SECOND, (seg.end_frame + 1) / FRAMES_PER_SECOND, confidence))
        confidence = sum(confidences) / len(confidences) if confidences else 0.0
        return Hypothesis(text, words, confidence)

    def _probability(self, log_value):
        try:
            p = self._logmath.exp(log_value)
        except (OverflowError, ValueError):
            return 0.0
        return min(max(p, 0.0), 1.0)


def _clean(text):
    return " ".join(_VARIANT.sub("", w) for w in text.split() if not _FILLER.match(w))


class DecoderPool:
    """Loaded decoders for the sessions; a session takes one and gives it back at its end."""

    def __init__(self, executor, keep=2):
        self._executor = executor
        self._idle = []
        self._keep = keep
        self._lock = threading.Lock()

    async def preload(self):
        self.release(await self.acquire())

    async def acquire(self):
        with self._lock:
            if self._idle:
                return self._idle.pop()
        decoder = await asyncio.get_running_loop().run_in_executor(self._executor, load_decoder)
        return StreamingRecognizer(decoder)

    def release(self, recognizer):
        with self._lock:
            if len(self._idle) < self._keep:
                self._idle.append(recognizer)
