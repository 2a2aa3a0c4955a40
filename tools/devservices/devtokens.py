"""HS256 JSON Web Tokens and the signing key shared by the development auth server and relay.

The key is 32 random bytes stored as hex in a file readable by its owner only; the auth
server signs access tokens (and the anonymous API key) with it, the relay checks them.
"""
import base64
import errno
import hashlib
import hmac
import json
import os
import secrets
import time


class TokenError(Exception):
    """A token that is malformed, badly signed, expired or of the wrong kind."""


def b64url_encode(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def b64url_decode(text):
    padded = text + "=" * (-len(text) % 4)
    try:
        return base64.urlsafe_b64decode(padded.encode("ascii"))
    except (ValueError, UnicodeEncodeError) as e:
        raise TokenError("malformed base64url segment") from e


def load_or_create_key(path):
    """Reads the signing key at `path`, creating it (mode 0600) when the file does not exist."""
    try:
        with open(path, "r", encoding="ascii") as f:
            text = f.read().strip()
    except FileNotFoundError:
        key = secrets.token_bytes(32)
        # O_EXCL: two starters racing on one state folder must not overwrite each other's key.
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        except FileExistsError:
            return load_key(path)
        with os.fdopen(fd, "w", encoding="ascii") as f:
            f.write(key.hex() + "\n")
        return key
    return _parse_key(text, path)


def load_or_create_password(path):
    """The demo user's password kept at `path` (mode 0600), made when the file does not exist,
    so the credentials a developer was shown stay the same across restarts."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            password = f.read().strip()
        if password:
            return password
        os.remove(path)  # an empty file (a crash while writing) is made again
    except FileNotFoundError:
        pass
    password = "demo-" + secrets.token_hex(4)
    try:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    except FileExistsError:
        return load_or_create_password(path)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(password + "\n")
    return password


def listen_port_or_free(bind, port, fallback):
    """Calls bind(port); when `fallback` and the port is taken, bind(0) for a free one."""
    try:
        return bind(port)
    except OSError as e:
        if not fallback or port == 0 or e.errno != errno.EADDRINUSE:
            raise
        return bind(0)


def load_key(path):
    with open(path, "r", encoding="ascii") as f:
        return _parse_key(f.read().strip(), path)


def _parse_key(text, path):
    try:
        key = bytes.fromhex(text)
    except ValueError:
        raise ValueError(f"{path}: the signing key is not hex") from None
    if len(key) < 32:
        raise ValueError(f"{path}: the signing key is shorter than 32 bytes")
    return key


def sign(claims, key):
    header = b64url_encode(json.dumps({"alg": "HS256", "typ": "JWT"}, separators=(",", ":")).encode())
    payload = b64url_encode(json.dumps(claims, separators=(",", ":")).encode())
    signing_input = f"{header}.{payload}".encode("ascii")
    signature = hmac.new(key, signing_input, hashlib.sha256).digest()
    return f"{header}.{payload}.{b64url_encode(signature)}"


def verify(token, key, role=None, now=None):
    """Returns the claims of a token signed with `key`. Raises TokenError when the token is
    malformed, its signature or algorithm is wrong, it has expired, or its "role" claim
    differs from `role` (when given)."""
    parts = token.split(".")
    if len(parts) != 3 or not all(parts):
        raise TokenError("not a JSON Web Token")
    try:
        header = json.loads(b64url_decode(parts[0]))
    except ValueError as e:
        raise TokenError("malformed header") from e
    # Only HS256: accepting the header's own choice ("none", RS256 with the key as a public
    # key) is the classic JWT forgery.
    if not isinstance(header, dict) or header.get("alg") != "HS256":
        raise TokenError("unsupported algorithm")
    expected = hmac.new(key, f"{parts[0]}.{parts[1]}".encode("ascii"), hashlib.sha256).digest()
    if not hmac.compare_digest(expected, b64url_decode(parts[2])):
        raise TokenError("bad signature")
    try:
        claims = json.loads(b64url_decode(parts[1]))
    except ValueError as e:
        raise TokenError("malformed payload") from e
    if not isinstance(claims, dict):
        raise TokenError("malformed payload")
    exp = claims.get("exp")
    if exp is not None:
        if not isinstance(exp, (int, float)) or isinstance(exp, bool):
            raise TokenError("malformed expiry")
        if (time.time() if now is None else now) >= exp:
            raise TokenError("token has expired")
    if role is not None and claims.get("role") != role:
        raise TokenError("wrong role")
    return claims
