#!/usr/bin/env python3
"""AES-CBC with a zero initialisation vector and no padding, by the `cryptography` package:
the independent check of the receiver's own cipher.

    aes_cbc.py encrypt|decrypt KEY_HEX DATA_HEX   ->  prints the result as hex
"""
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def main() -> int:
    if len(sys.argv) != 4 or sys.argv[1] not in ("encrypt", "decrypt"):
        print(__doc__, file=sys.stderr)
        return 2
    key = bytes.fromhex(sys.argv[2])
    data = bytes.fromhex(sys.argv[3])
    cipher = Cipher(algorithms.AES(key), modes.CBC(bytes(16)))
    worker = cipher.encryptor() if sys.argv[1] == "encrypt" else cipher.decryptor()
    print((worker.update(data) + worker.finalize()).hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
