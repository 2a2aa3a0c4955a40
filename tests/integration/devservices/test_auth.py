"""The development auth server over real HTTP: sign-in, refresh rotation, recover, the browser
route, the API key, and sessions that survive a restart."""
import json
import os
import subprocess
import unittest
import urllib.parse

import harness

harness.skip_outside_test_env()
import devtokens  # noqa: E402  (from tools/devservices, on the path set by harness)

services = None


def setUpModule():
    global services
    services = harness.DevServices()


def tearDownModule():
    services.stop()


def signing_key():
    return devtokens.load_key(os.path.join(services.state_dir, "signing.key"))


class PasswordSignIn(unittest.TestCase):
    def test_the_demo_user_gets_a_session_with_a_signed_token(self):
        status, session, _ = services.request("POST", "/auth/v1/token?grant_type=password",
                                              {"email": "Demo@Parlovo.test", "password": services.info["demoPassword"]})

        self.assertEqual(status, 200, session)
        claims = devtokens.verify(session["access_token"], signing_key(), role="authenticated")
        self.assertEqual((claims["sub"], claims["email"]), (session["user"]["id"], "demo@parlovo.test"))
        self.assertEqual(session["user"]["email"], "demo@parlovo.test")
        self.assertIsInstance(session["refresh_token"], str)
        self.assertEqual(session["expires_in"], 3600)

    def test_refused_sign_ins_answer_400_with_a_description(self):
        password = services.info["demoPassword"]
        cases = [
            ("wrong password", {"email": "demo@parlovo.test", "password": password + "x"}, "Invalid login credentials"),
            ("unknown user", {"email": "someone@parlovo.test", "password": password}, "Invalid login credentials"),
            ("password missing", {"email": "demo@parlovo.test"}, "Missing email or password"),
            ("password not a string", {"email": "demo@parlovo.test", "password": 5}, "Missing email or password"),
            ("body not JSON", b"email=demo", "Could not parse request body as JSON"),
            ("body a JSON array", [password], "Could not parse request body as JSON"),
        ]
        for name, body, description in cases:
            with self.subTest(name):
                status, answer, _ = services.request("POST", "/auth/v1/token?grant_type=password", body)
                self.assertEqual((status, answer.get("error_description")), (400, description))
                self.assertNotIn("access_token", answer)

    def test_requests_without_the_anonymous_key_are_refused(self):
        other_key = devtokens.sign({"role": "anon"}, b"k" * 32)
        access_token = services.sign_in()["access_token"]
        body = {"email": "demo@parlovo.test", "password": services.info["demoPassword"]}
        for name, api_key in [("missing", False), ("signed with another key", other_key),
                              ("an access token", access_token)]:
            with self.subTest(name):
                status, answer, _ = services.request("POST", "/auth/v1/token?grant_type=password", body, api_key=api_key)
                self.assertEqual(status, 401)
                self.assertNotIn("access_token", answer)


class RefreshRotation(unittest.TestCase):
    def refresh(self, token):
        return services.request("POST", "/auth/v1/token?grant_type=refresh_token", {"refresh_token": token})[:2]

    def test_each_refresh_token_buys_one_session(self):
        first = services.sign_in()["refresh_token"]

        status, second = self.refresh(first)
        reuse_status, reuse = self.refresh(first)
        third_status, third = self.refresh(second["refresh_token"])

        self.assertEqual(status, 200, second)
        self.assertNotEqual(second["refresh_token"], first)
        devtokens.verify(second["access_token"], signing_key(), role="authenticated")
        self.assertEqual((reuse_status, reuse["error_description"]), (400, "Invalid Refresh Token: Already Used"))
        self.assertEqual(third_status, 200, third)

    def test_unknown_or_missing_refresh_tokens_are_refused(self):
        for name, body, description in [
            ("unknown", {"refresh_token": "never-issued"}, "Invalid Refresh Token: Refresh Token Not Found"),
            ("missing", {}, "Missing refresh token"),
        ]:
            with self.subTest(name):
                status, answer, _ = services.request("POST", "/auth/v1/token?grant_type=refresh_token", body)
                self.assertEqual((status, answer["error_description"]), (400, description))

    def test_an_unknown_grant_is_refused(self):
        status, answer, _ = services.request("POST", "/auth/v1/token?grant_type=client_credentials", {})
        self.assertEqual((status, answer["error"]), (400, "unsupported_grant_type"))


class Recover(unittest.TestCase):
    def test_recover_answers_alike_for_every_address_and_refuses_a_missing_one(self):
        cases = [("the demo user", {"email": "demo@parlovo.test"}, 200),
                 ("an unknown user", {"email": "nobody@parlovo.test"}, 200),
                 ("no address", {}, 400)]
        for name, body, expected in cases:
            with self.subTest(name):
                self.assertEqual(services.request("POST", "/auth/v1/recover", body)[0], expected)


class BrowserSignIn(unittest.TestCase):
    def authorize(self, **query):
        return services.request("GET", "/auth/v1/authorize?" + urllib.parse.urlencode(query), api_key=False)

    def test_authorize_redirects_to_the_callback_page_with_a_session_in_the_fragment(self):
        callback = services.settings["oauthCallbackURL"]

        status, _, headers = self.authorize(provider="google", redirect_to=callback, _t="1700000000")

        self.assertEqual(status, 302)
        target, _, fragment = headers["Location"].partition("#")
        self.assertEqual(target, callback)
        session = dict(urllib.parse.parse_qsl(fragment))
        claims = devtokens.verify(session["access_token"], signing_key(), role="authenticated")
        self.assertEqual((claims["email"], session["expires_in"]), ("demo@parlovo.test", "3600"))
        refreshed = services.request("POST", "/auth/v1/token?grant_type=refresh_token",
                                     {"refresh_token": session["refresh_token"]})
        self.assertEqual(refreshed[0], 200)

    def test_authorize_passes_the_programs_state_back_in_the_fragment(self):
        callback = services.settings["oauthCallbackURL"] + "?state=0f1e2d3c"

        status, _, headers = self.authorize(provider="google", redirect_to=callback, _t="1700000000")

        self.assertEqual(status, 302)
        target, _, fragment = headers["Location"].partition("#")
        self.assertEqual(target, callback)
        self.assertEqual(dict(urllib.parse.parse_qsl(fragment))["state"], "0f1e2d3c")

    def test_the_code_exchange_gives_the_session_once_to_the_holder_of_the_verifier(self):
        verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"  # RFC 7636's example
        callback = services.settings["oauthCallbackURL"] + "?state=0f1e2d3c"

        status, _, headers = self.authorize(provider="google", redirect_to=callback, _t="1700000000",
                                            code_challenge="E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
                                            code_challenge_method="s256")
        target, _, query = headers["Location"].partition("?")
        given = dict(urllib.parse.parse_qsl(query))

        def exchange(code, code_verifier):
            return services.request("POST", "/auth/v1/token?grant_type=pkce",
                                    {"auth_code": code, "code_verifier": code_verifier})

        wrong = exchange(given.get("code", ""), "x" * 43)
        right = exchange(given.get("code", ""), verifier)
        replay = exchange(given.get("code", ""), verifier)
        self.assertEqual(status, 302)
        self.assertEqual(target, services.settings["oauthCallbackURL"])
        self.assertEqual(sorted(given), ["code", "state"])
        self.assertEqual(given["state"], "0f1e2d3c")
        self.assertNotIn("#", headers["Location"])
        self.assertEqual((wrong[0], wrong[1]["error_code"]), (400, "bad_code_verifier"))
        self.assertEqual(right[0], 200, right[1])
        claims = devtokens.verify(right[1]["access_token"], signing_key(), role="authenticated")
        self.assertEqual(claims["email"], "demo@parlovo.test")
        self.assertEqual((replay[0], replay[1]["error_code"]), (404, "flow_state_not_found"))

    def test_the_code_exchange_refuses_incomplete_requests(self):
        callback = services.settings["oauthCallbackURL"]
        cases = [
            ("a challenge without a method", {"code_challenge": "abc"}),
            ("a method without a challenge", {"code_challenge_method": "s256"}),
            ("an unknown method", {"code_challenge": "abc", "code_challenge_method": "md5"}),
        ]
        for name, extra in cases:
            with self.subTest(name):
                status, answer, headers = self.authorize(provider="google", redirect_to=callback, **extra)
                self.assertEqual(status, 400, answer)
                self.assertNotIn("Location", headers)
        for name, body in [("no code", {"code_verifier": "v" * 43}), ("no verifier", {"auth_code": "c"}),
                           ("an unknown code", {"auth_code": "c", "code_verifier": "v" * 43})]:
            with self.subTest(name):
                status = services.request("POST", "/auth/v1/token?grant_type=pkce", body)[0]
                self.assertIn(status, (400, 404))

    def test_authorize_refuses_other_providers_and_foreign_pages(self):
        callback = services.settings["oauthCallbackURL"]
        cases = [
            ("a foreign page", {"provider": "google", "redirect_to": "https://example.com/auth/callback/"}),
            ("our page on another port", {"provider": "google",
                                          "redirect_to": callback.replace("127.0.0.1:", "127.0.0.1:1")}),
            ("a page with its own fragment", {"provider": "google", "redirect_to": callback + "#x"}),
            ("no redirect", {"provider": "google"}),
            ("another provider", {"provider": "github", "redirect_to": callback}),
        ]
        for name, query in cases:
            with self.subTest(name):
                status, answer, headers = self.authorize(**query)
                self.assertEqual(status, 400, answer)
                self.assertNotIn("Location", headers)

    def test_the_callback_page_forwards_the_code_and_never_a_token(self):
        page = services.request("GET", urllib.parse.urlsplit(services.settings["oauthCallbackURL"]).path,
                                api_key=False)[1]
        script = page.split("<script>", 1)[1].split("</script>", 1)[0]
        cases = [
            ("a code", "?state=s1&code=c-1", "", "parlovo://auth-callback?code=c-1&state=s1"),
            ("an error redirect", "?state=s1&error=access_denied&error_code=otp_expired"
             "&error_description=Email+link+is+invalid", "",
             "parlovo://auth-callback?state=s1&error=access_denied&error_code=otp_expired"
             "&error_description=Email+link+is+invalid"),
            ("an error in the fragment", "?state=s1", "#error=server_error&error_description=x",
             "parlovo://auth-callback?state=s1&error=server_error&error_description=x"),
            ("tokens in the fragment", "?state=s1", "#access_token=A&refresh_token=R&expires_in=3600", None),
            ("tokens beside a code", "?state=s1&code=c&refresh_token=R", "#access_token=A",
             "parlovo://auth-callback?code=c&state=s1"),
        ]
        for name, search, hash_, expected in cases:
            with self.subTest(name):
                run = (
                    "var replaced = null; var link = {};"
                    "var window = {location: {search: %s, hash: %s, replace: function (t) { replaced = t; }}};"
                    "var document = {getElementById: function () { return link; }};"
                    "%s\nconsole.log(JSON.stringify(replaced));" % (json.dumps(search), json.dumps(hash_), script))
                out = subprocess.run(["node", "-e", run], capture_output=True, text=True, timeout=30)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertEqual(json.loads(out.stdout), expected)

    def test_the_web_pages_of_the_settings_are_served(self):
        for member in ("oauthCallbackURL", "signupURL", "dashboardURL"):
            with self.subTest(member):
                path = urllib.parse.urlsplit(services.settings[member]).path
                status, page, headers = services.request("GET", path, api_key=False)
                self.assertEqual((status, headers["Content-Type"]), (200, "text/html; charset=utf-8"))
                self.assertIn("<html>", page)


class Restart(unittest.TestCase):
    def test_sessions_and_the_anonymous_key_survive_a_restart_on_the_same_state(self):
        first = harness.DevServices()
        try:
            session = first.sign_in()
            anon_key = first.settings["authAnonKey"]
            first.stop(remove_state=False)
            second = harness.DevServices(state_dir=first.state_dir)
            try:
                status, refreshed, _ = second.request("POST", "/auth/v1/token?grant_type=refresh_token",
                                                      {"refresh_token": session["refresh_token"]})
                self.assertEqual((status, second.settings["authAnonKey"]), (200, anon_key))
                self.assertEqual(refreshed["user"]["id"], session["user"]["id"])
            finally:
                second.stop()
        finally:
            first.stop()  # removes the state folder


if __name__ == "__main__":
    unittest.main(verbosity=2)
