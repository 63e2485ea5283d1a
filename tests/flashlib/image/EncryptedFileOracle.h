#pragma once

// An independent reader and writer of encrypted files, written from the
// file's description alone: hashlib's PBKDF2 and HMAC, zlib's CRC-32,
// crcmod's CRC-32/MPEG-2 and the openssl tool's AES over the counter blocks
// (nonce, then the byte offset as a 32-bit big-endian number).
//   decrypt IN PASSWORD OUT     exit 3 when the MAC or the CRC32 differ
//   encrypt IN PASSWORD OUT     a fresh file around the plain bytes of IN
//   reseal  IN PASSWORD OUT     recomputes Checksum and MAC of IN's lines
//   rechecksum IN PASSWORD OUT  recomputes only Checksum and keeps IN's MAC
inline constexpr const char* kEncryptedFileOracle = R"PY(
import base64, binascii, hashlib, hmac, os, re, struct, subprocess, sys, zlib
import crcmod
mpeg = crcmod.predefined.mkCrcFun('crc-32-mpeg')

def lines_of(raw):
    return [l for l in re.split(rb'\r\n|\r|\n', raw) if not l.startswith(b';')]

def keystream(key, nonce, length):
    blocks = b''.join(nonce + struct.pack('>I', off) for off in range(0, length, 16))
    out = subprocess.run(['openssl', 'enc', '-aes-128-ecb', '-nopad', '-K', key.hex()], input=blocks,
                         capture_output=True, check=True).stdout
    return out[:length]

def crypt(pw, salt, data):
    km = hashlib.pbkdf2_hmac('sha256', pw, salt, 1000, 28)
    ks = keystream(km[:16], km[16:], len(data))
    return bytes(a ^ b for a, b in zip(data, ks))

def sections(lines):
    cur, out = None, {}
    for l in lines:
        if l.startswith(b'[') and l.endswith(b']'):
            cur = l[1:-1].decode(); out.setdefault(cur, [])
        elif cur is not None:
            out[cur].append(l)
    return out

def key(sec, k):
    for l in sec:
        if l.split(b'=', 1)[0] == k.encode():
            return l.split(b'=', 1)[1].decode()
    return None

def seal(counted, pw):
    crc = mpeg(b''.join(counted))
    mac = hmac.new(pw, b''.join(counted), hashlib.sha256).digest()
    return counted + [b'[Checksum]', b'Checksum=0x%08X' % crc, b'MAC=' + base64.b64encode(mac)]

def write(path, lines):
    open(path, 'wb').write(b''.join(l + b'\r\n' for l in lines))

mode, src, pw, dst = sys.argv[1], sys.argv[2], sys.argv[3].encode(), sys.argv[4]
raw = open(src, 'rb').read()
if mode == 'decrypt':
    lines = lines_of(raw)
    cut = lines.index(b'[Checksum]')
    s = sections(lines)
    if mpeg(b''.join(lines[:cut])) != int(key(s['Checksum'], 'Checksum'), 16):
        sys.exit(2)
    if base64.b64decode(key(s['Checksum'], 'MAC')) != hmac.new(pw, b''.join(lines[:cut]), hashlib.sha256).digest():
        sys.exit(3)
    data = base64.b64decode(b''.join(l for l in s['Data'] if l))
    plain = crypt(pw, base64.b64decode(key(s['File'], 'Salt')), data)
    if zlib.crc32(plain) != int(key(s['File'], 'CRC32'), 16) or len(plain) != int(key(s['File'], 'Size')):
        sys.exit(3)
    open(dst, 'wb').write(plain)
elif mode == 'encrypt':
    salt = os.urandom(16)
    enc = base64.b64encode(crypt(pw, salt, raw))
    counted = [b'[Header]', b'Type=Quillon Encrypted File', b'Version=1', b'', b'[File]', b'Cipher=1',
               b'Salt=' + base64.b64encode(salt), b'Name=' + os.path.basename(src).encode(),
               b'Size=%d' % len(raw), b'Date=20240102030405', b'CRC32=0x%08X' % zlib.crc32(raw), b'',
               b'[Data]'] + [enc[i:i + 76] for i in range(0, len(enc), 76)] + [b'']
    write(dst, seal(counted, pw))
elif mode == 'reseal':
    lines = lines_of(raw)
    write(dst, seal(lines[:lines.index(b'[Checksum]')], pw))
elif mode == 'rechecksum':
    lines = lines_of(raw)
    cut = lines.index(b'[Checksum]')
    mac = [l for l in lines[cut:] if l.startswith(b'MAC=')]
    write(dst, lines[:cut] + [b'[Checksum]', b'Checksum=0x%08X' % mpeg(b''.join(lines[:cut]))] + mac)
)PY";
