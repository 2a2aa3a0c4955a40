#!/usr/bin/env python3
"""What a browser does with the sign-in address, for the end-to-end tests: opens it without
following the redirect, fetches the callback page it leads to and runs the page's own
script (with node) against that address, then prints the "parlovo:" address the page hands
to the desktop (one line; nothing when the page hands over nothing).

  browser_standin.py URL            the user signs in
  browser_standin.py --deny URL     the user cancels at the provider: the auth service's
                                    error redirect to the callback page
"""
import json
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def get(url):
    opener = urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(url, timeout=30) as response:
            return response.status, response.headers, response.read().decode("utf-8")
    except urllib.error.HTTPError as e:
        return e.code, e.headers, e.read().decode("utf-8", "replace")


def main():
    deny = sys.argv[1] == "--deny"
    url = sys.argv[-1]
    if deny:
        # The service sends the user back to redirect_to with the reason in the query.
        redirect_to = urllib.parse.parse_qs(urllib.parse.urlsplit(url).query)["redirect_to"][0]
        joiner = "&" if urllib.parse.urlsplit(redirect_to).query else "?"
        location = redirect_to + joiner + urllib.parse.urlencode({
            "error": "access_denied", "error_code": "access_denied",
            "error_description": "The user cancelled the sign-in at the provider"})
    else:
        status, headers, body = get(url)
        if status != 302:
            sys.exit(f"authorize answered {status}: {body}")
        location = headers["Location"]
    page_address = urllib.parse.urlsplit(location)
    status, _, page = get(urllib.parse.urlunsplit(page_address._replace(query="", fragment="")))
    if status != 200:
        sys.exit(f"the callback page answered {status}")
    script = page.split("<script>", 1)[1].split("</script>", 1)[0]
    search = "?" + page_address.query if page_address.query else ""
    hash_ = "#" + page_address.fragment if page_address.fragment else ""
    run = ("var replaced = null; var link = {};"
           "var window = {location: {search: %s, hash: %s, replace: function (t) { replaced = t; }}};"
           "var document = {getElementById: function () { return link; }};"
           "%s\nif (replaced) console.log(replaced);" % (json.dumps(search), json.dumps(hash_), script))
    out = subprocess.run(["node", "-e", run], capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        sys.exit(out.stderr)
    sys.stdout.write(out.stdout)


if __name__ == "__main__":
    main()
