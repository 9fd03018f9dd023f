#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Sets the signature of a PDB's info stream, which binutils' ld fills with
the time of the link, to a time of the release's (SOURCE_DATE_EPOCH), so a
PDB is the same bytes from one build to the next. The binary names its PDB
by GUID and age, which stay as they are.

    pdb_signature.py PDB SIGNATURE
"""

import struct
import sys

MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
INFO_STREAM = 1
VC70 = 20000404


def main(path, signature):
    with open(path, "r+b") as pdb:
        data = pdb.read()
        if not data.startswith(MAGIC):
            sys.exit(f"{path}: not an MSF 7.00 file")
        block_size, _, _, directory_bytes, _, block_map = struct.unpack_from("<6I", data, len(MAGIC))

        def block(number):
            return data[number * block_size:(number + 1) * block_size]

        directory_blocks = (directory_bytes + block_size - 1) // block_size
        numbers = struct.unpack_from(f"<{directory_blocks}I", block(block_map))
        directory = b"".join(block(number) for number in numbers)[:directory_bytes]
        streams = struct.unpack_from("<I", directory)[0]
        sizes = struct.unpack_from(f"<{streams}I", directory, 4)
        offset = 4 + 4 * streams
        for index, size in enumerate(sizes):
            count = 0 if size == 0xFFFFFFFF else (size + block_size - 1) // block_size
            if index == INFO_STREAM:
                first = struct.unpack_from("<I", directory, offset)[0]
                break
            offset += 4 * count
        start = first * block_size
        version, old = struct.unpack_from("<2I", data, start)
        if version != VC70:
            sys.exit(f"{path}: info stream version {version}, not {VC70}")
        pdb.seek(start + 4)
        pdb.write(struct.pack("<I", signature))
    print(f"{path}: signature {old} -> {signature}")


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
