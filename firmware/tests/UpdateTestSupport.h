#pragma once
// The automatic-update tests' peers and keys: python3 stand-ins written from
// the servers' side (an HTTP update server, a Quenda server), an Ed25519 key
// made with openssl genpkey and signatures made with openssl pkeyutl.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "firmware/FirmwareSignature.h"
#include "firmware/QuendaClient.h"
#include "platform/registry/Registry.h"
#include "platform/testing/TestPeers.h"
#include "platform/testing/TestSupport.h"

namespace updtest {

using velkor::testing::ReadWholeFile;
inline std::string ReadAll(const std::string& Path) {
  return ReadWholeFile(Path);
}

inline void WriteAll(const std::string& Path, const std::string& Data) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Data;
}

// One signing key, made once for the program.
struct TKeys {
  std::string Dir = velkor::testing::MakeProgramTempDir("keys");
  TKeys() {
    velkor::testing::RunQuietly("cd " + Dir +
                                " && openssl genpkey -algorithm ed25519 -out sign.key" +
                                " && openssl pkey -in sign.key -pubout -out sign.pub");
  }
  std::string PublicKey() const { return ReadAll(Dir + "/sign.pub"); }
  // FileName + ".sig", made as an administrator makes it.
  void Sign(const std::string& FileName) const {
    velkor::testing::RunQuietly("openssl pkeyutl -sign -rawin -inkey " + Dir + "/sign.key -in '" +
                                FileName + "' -out '" + FileName + ".sig'");
  }
};

// The test CA with its two server certificates, for the TLS cases.
inline velkor::testing::TTestCertificates& Certificates() {
  static velkor::testing::TTestCertificates c;
  return c;
}

inline TKeys& Keys() {
  static TKeys k;
  return k;
}

// The installation values of the signature rule.
inline void SetInstallValue(const char* Name, const std::string* Text, const int* Number) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kFirmwareSettingsKey, true));
  if (Text != nullptr) reg.WriteString(Name, *Text);
  if (Number != nullptr) reg.WriteInteger(Name, *Number);
  if (Text == nullptr && Number == nullptr) reg.DeleteValue(Name);
}
inline void TrustTestKey() {
  const std::string key = Keys().PublicKey();
  SetInstallValue(kFirmwarePublicKeyValue, &key, nullptr);
}
inline void AllowUnsigned(bool On) {
  const int one = 1;
  SetInstallValue(kFirmwareUnsignedAllowedValue, nullptr, On ? &one : nullptr);
}

using TPeer = velkor::testing::TPythonPeer;

// The update server: POST /check_firmware answers with the file "answer"
// of its folder (first line the status, the rest the body) and records each
// request in "requests" (one JSON line); GET /files/NAME serves the file
// NAME of the folder "files"; GET /stall/NAME sends part of it and then
// nothing for 20 s; GET /drip/NAME sends it one byte every 250 ms.
inline const char* const kUpdateServer = R"PY(
import http.server, json, os, ssl, sys, time
port_file = sys.argv[1]
root = os.path.dirname(port_file)
tls = sys.argv[2:4]

class Server(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def record(self, body):
        with open(os.path.join(root, "requests"), "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path, "body": body,
                                "type": self.headers.get("Content-Type", "")}) + "\n")
    def send(self, code, data):
        self.send_response(code)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        self.record(body)
        with open(os.path.join(root, "answer"), "rb") as f:
            status, _, answer = f.read().partition(b"\n")
        self.send(int(status), answer)
    def do_GET(self):
        self.record("")
        kind, _, name = self.path.lstrip("/").partition("/")
        path = os.path.join(root, "files", os.path.basename(name))
        if not os.path.isfile(path):
            return self.send(404, b"")
        with open(path, "rb") as f:
            data = f.read()
        if kind == "drip":
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for i in range(len(data)):
                try:
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                except OSError:
                    return
                time.sleep(0.25)
            return
        if kind != "stall":
            return self.send(200, data)
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data[:len(data) // 2])
        self.wfile.flush()
        time.sleep(20)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Server)
server.daemon_threads = True
if tls:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(tls[0], tls[1])
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
)PY";

// Answers each connection by the file "script" of its folder (JSON: version
// as Unix time, code, the parts' data in hex, and faults), and records each
// request's bytes and decrypted container in "requests", hex, one a line.
inline const char* const kQuendaServer = R"PY(
import json, os, socket, sys, time
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
port_file, master_hex, iv_hex = sys.argv[1:4]
root = os.path.dirname(port_file)
master, iv = bytes.fromhex(master_hex), bytes.fromhex(iv_hex)

def cbc(key, data, enc):
    c = Cipher(algorithms.AES(key), modes.CBC(iv))
    op = c.encryptor() if enc else c.decryptor()
    return op.update(data) + op.finalize()

def device_key(serial):
    return cbc(master, serial.encode().ljust(16, b"\0"), True)[:16]

def item(tag, value):
    return tag.to_bytes(2, "little") + len(value).to_bytes(2, "little") + value

def items(data):
    pos, out = 0, {}
    while pos + 4 <= len(data):
        tag = int.from_bytes(data[pos:pos+2], "little")
        n = int.from_bytes(data[pos+2:pos+4], "little")
        out[tag] = data[pos+4:pos+4+n]
        pos += 4 + n
    return out

def read(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data

def serve(conn):
    head = read(conn, 46)
    n = int.from_bytes(head[32:34], "little")
    body = read(conn, n)
    serial = head[4:24].decode().strip().lstrip("0")
    key = device_key(serial)
    plain = cbc(key, body, False)
    with open(os.path.join(root, "requests"), "a") as f:
        f.write((head + body).hex() + " " + plain.hex() + "\n")
    part = items(items(plain[:plain[-1] and len(plain) - plain[-1]])[8003])[8220][0]
    with open(os.path.join(root, "script")) as f:
        s = json.load(f)
    if s.get("delay_part") == part:
        time.sleep(s.get("delay", 5))
    parts = [bytes.fromhex(p) for p in s.get("parts", [])]
    answered = s.get("answer_part", {}).get(str(part), part)
    count = s.get("part_count", len(parts))
    inner = (item(8213, bytes([s.get("code", 0)])) + item(8219, s["version"].to_bytes(4, "little")) +
             item(8221, count.to_bytes(1 if count < 256 else 2, "little")) + item(8220, bytes([answered])) +
             item(8222, parts[part - 1] if part <= len(parts) else b""))
    if s.get("nested"):
        inner = item(8103, inner)
    container = item(8101, inner)
    pad = 16 - len(container) % 16
    enc = cbc(key, container + bytes([pad]) * pad, True)
    conn.sendall(b"\x01" * 32 + len(enc).to_bytes(2, "little") + b"\x02" * 12 + enc)

srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(("127.0.0.1", 0))
srv.listen(8)
with open(port_file + ".tmp", "w") as f:
    f.write(str(srv.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
while True:
    conn, _ = srv.accept()
    try:
        serve(conn)
    except Exception:
        pass
    conn.close()
)PY";

inline std::string Hex(const std::string& Data) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : Data) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// The service's master key, an installation value (absent when Key is empty).
inline void SetQuendaMasterKey(const std::string& Key) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey(kQuendaSettingsKey, true));
  if (Key.empty())
    reg.DeleteValue(kQuendaMasterKeyValue);
  else
    reg.WriteBinaryData(kQuendaMasterKeyValue, Key);
}

}  // namespace updtest
