#!/usr/bin/env python3
"""Tests (tests/, bench/, tools/) that may reach the network beyond loopback, read as code:
  - a file that sends requests (a QNetworkAccessManager's get / post / put / head / deleteResource /
    sendCustomRequest, a socket's connectToHost, a web socket's open, a host lookup, curl or wget started) but
    neither serves them itself (FakeServiceHost, or a QTcpServer / QHttpServer / QLocalServer of its own) nor is
    handed one (a support header whose requests its users aim);
  - a request aimed at a host that is not loopback, spelled in the call: a URL literal (http, https, ws, wss,
    ftp) or a host literal given to connectToHost, QHostAddress or a request.
Loopback is 127.0.0.0/8, ::1 and localhost; names under the reserved .example, .invalid, .test and .localhost and
example.com / .net / .org never resolve to anything reachable and count as unreachable data, not as a host.
Prints <path>:<line>: <why>.
usage: testnet.py [repo dir]"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cxxscan  # noqa: E402

root = sys.argv[1] if len(sys.argv) > 1 else "."
SENDS = re.compile(r"(?:->|\.)\s*(?:get|post|put|head|deleteResource|sendCustomRequest)\s*\(\s*(?:QNetworkRequest\b|\w*[Rr]eq\w*\b)|"
                   r"\bconnectToHost\s*\(|\bconnectToHostEncrypted\s*\(|(?:->|\.)\s*open\s*\(\s*QUrl\b|"
                   r"\bQHostInfo::lookupHost\s*\(|\bQDnsLookup\b")
SERVES = re.compile(r"\bFakeServiceHost\b|\bQTcpServer\b|\bQHttpServer\b|\bQLocalServer\b|\bQSslServer\b|"
                    r"\bfakeservicehost\.h\b")
URL = re.compile(r"\b(?:https?|wss?|ftp)://(?:[^@/\s\"']*@)?(\[[^\]]*\]|[^/:\s\"'\\]*)")


def loopback_or_unreal(host):
    h = host.strip("[]").lower()
    if not h or h in ("localhost", "::1") or h.startswith("127.") or h.startswith("%") or h.startswith("<"):
        return True
    if re.search(r"(^|\.)(example|invalid|test|localhost)$", h) or re.search(r"(^|\.)example\.(com|net|org)$", h):
        return True
    return False


bad = 0
for path in cxxscan.sources(root, tops=("tests", "bench", "tools"), exts=(".h", ".cpp")):
    r = cxxscan.rel(root, path).replace(os.sep, "/")
    if r.startswith("tests/arch/"):
        continue
    text = cxxscan.read(path)
    if not re.search(r"get|post|put|head|delete|sendCustomRequest|connectToHost|open|lookupHost|QDnsLookup|"
                     r"QHostAddress|curl|wget|ping|nc|telnet", text):
        continue
    code = cxxscan.blank(text)
    # The requests a file sends, and whether it serves them.
    sends = [m for m in SENDS.finditer(code)] + [m for m in re.finditer(
        r"\b(?:start|execute|startDetached|setProgram)\s*\(\s*(?:QStringLiteral\s*\(|QLatin1String\s*\()?\s*\"(?:curl|wget|ping|nc|ncat|telnet)\"", text)]
    if sends and not SERVES.search(text):
        handed = r.startswith("tests/support/") and not re.search(r"QUrl\s*\(\s*(?:QStringLiteral\s*\()?\"", text)
        if not handed:
            m = sends[0]
            print(f"{r}:{cxxscan.line_of(code, m.start())}: sends a request with no FakeServiceHost or server of "
                  f"its own: {' '.join(m.group(0).split())}")
            bad += 1
    # Requests aimed at a literal host: a URL literal inside the call that sends, or a host given to a socket.
    for m in SENDS.finditer(code):
        paren = code.find("(", m.start())
        if paren < 0 or paren >= m.end():
            continue
        close = cxxscan.match_close(code, paren)
        call = text[m.start():close + 1]
        for u in URL.finditer(call):
            if not loopback_or_unreal(u.group(1)):
                print(f"{r}:{cxxscan.line_of(code, m.start())}: a request to {u.group(1)}, not loopback")
                bad += 1
        h = re.search(r"connectToHost(?:Encrypted)?\s*\(\s*(?:QStringLiteral\s*\(|QLatin1String\s*\(|QHostAddress\s*\()?\s*\"([^\"]*)\"", call)
        if h and not loopback_or_unreal(h.group(1)):
            print(f"{r}:{cxxscan.line_of(code, m.start())}: a connection to {h.group(1)}, not loopback")
            bad += 1
    for m in re.finditer(r"\bQHostAddress\s*\(\s*(?:QStringLiteral\s*\(|QLatin1String\s*\()?\s*\"([^\"]*)\"", text):
        if not loopback_or_unreal(m.group(1)) and not re.fullmatch(r"0\.0\.0\.0|::", m.group(1)):
            print(f"{r}:{text.count(chr(10), 0, m.start()) + 1}: an address {m.group(1)}, not loopback")
            bad += 1
sys.exit(1 if bad else 0)
