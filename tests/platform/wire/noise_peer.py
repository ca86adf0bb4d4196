#!/usr/bin/python3
"""The responder side of a device link, on an independent Noise implementation.

Usage: noise_peer.py RESPONDER_PRIVATE_KEY_HEX EXCHANGES

Listens on 127.0.0.1 at a free port and prints the port. Then, for one connection: answers the
version exchange, reads the first handshake frame (with its optional Noise_N pairing message),
answers as the Noise_IK responder, reads the initiator's Notify/Authorized and answers with its
own, and then EXCHANGES times reads one Data packet and sends its payload back reversed, gzip
compressed. Last it prints one JSON line of what it saw.
"""
import gzip
import json
import socket
import struct
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.private import PrivateKey
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2b import Blake2bHash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.handshakepatterns.oneway.N import NHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState


def handshake_state():
    return HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2bHash()), X25519DH())


def main():
    key = X25519DH().generate_keypair(PrivateKey(bytes.fromhex(sys.argv[1])))
    exchanges = int(sys.argv[2])

    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(20)
    print(server.getsockname()[1], flush=True)
    conn, _ = server.accept()
    conn.settimeout(20)

    def recv_exact(n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                raise EOFError("connection closed")
            data += chunk
        return data

    def read_frame():
        (n,) = struct.unpack("<I", recv_exact(4))
        return recv_exact(n)

    def write_frame(payload):
        conn.sendall(struct.pack("<I", len(payload)) + payload)

    seen = {}
    (seen["version"],) = struct.unpack("<i", recv_exact(4))
    conn.sendall(struct.pack("<I", 5))

    first = read_frame()
    zero, pairing_len = struct.unpack("<II", first[:8])
    pairing = first[8:8 + pairing_len]
    initiator_message = first[8 + pairing_len:]
    seen.update(zero=zero, first_frame=len(first), pairing_message=pairing_len,
                initiator_message=len(initiator_message))

    if pairing_len:
        one_way = handshake_state()
        one_way.initialize(NHandshakePattern(), False, b"", s=key)
        code = bytearray()
        one_way.read_message(pairing, code)
        seen["pairing_code"] = code.decode("utf-8")

    hs = handshake_state()
    hs.initialize(IKHandshakePattern(), False, b"", s=key)
    hs.read_message(initiator_message, bytearray())
    seen["initiator_key"] = hs.rs.data.hex()
    reply = bytearray()
    from_initiator, to_initiator = hs.write_message(b"", reply)
    write_frame(bytes(reply))

    def receive_packet():
        plaintext = from_initiator.decrypt_with_ad(b"", read_frame())
        size, opcode, subopcode, encoding = struct.unpack("<IBBB", plaintext[:7])
        assert size == len(plaintext) - 4, "size field"
        return opcode, subopcode, encoding, plaintext[7:]

    def send_packet(opcode, subopcode, encoding, body):
        plaintext = struct.pack("<IBBB", len(body) + 3, opcode, subopcode, encoding) + body
        write_frame(to_initiator.encrypt_with_ad(b"", plaintext))

    opcode, subopcode, _, body = receive_packet()
    assert (opcode, subopcode) == (2, 0), "expected Notify/Authorized"
    skip = body[0]
    seen["uuid"] = body[1:1 + skip].decode()
    seen["initiator_name"] = body[2 + skip:2 + skip + body[1 + skip]].decode()
    name = "dissononce".encode()
    send_packet(2, 0, 0, bytes([36]) + b"0" * 36 + bytes([len(name)]) + name)

    seen["payloads"] = []
    for _ in range(exchanges):
        opcode, subopcode, encoding, body = receive_packet()
        assert opcode == 4, "expected Data"
        payload = gzip.decompress(body) if encoding == 1 else body
        seen["payloads"].append({"subopcode": subopcode, "encoding": encoding, "hex": payload.hex()})
        send_packet(4, subopcode, 1, gzip.compress(payload[::-1]))

    print(json.dumps(seen), flush=True)
    conn.close()


if __name__ == "__main__":
    main()
