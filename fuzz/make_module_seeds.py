#!/usr/bin/env python3
"""Writes the seeds of module_fuzz (fuzz/corpus/module_fuzz): the smallest
modules the header checks accept, a 64-bit x86 DLL whose export table lists
PluginMain and a 64-bit x86 ELF shared object with a loaded segment and a
dynamic section. The committed seeds are this script's output:
  python3 fuzz/make_module_seeds.py fuzz/corpus/module_fuzz
"""
import os
import struct
import sys


def dll():
    out = bytearray(0x400)
    out[0:2] = b"MZ"
    struct.pack_into("<I", out, 0x3C, 0x40)
    out[0x40:0x44] = b"PE\0\0"
    # COFF header: x86-64, one section, a PE32+ optional header, a DLL.
    struct.pack_into("<HHIIIHH", out, 0x44, 0x8664, 1, 0, 0, 0, 240, 0x2022)
    opt = 0x58
    struct.pack_into("<H", out, opt, 0x20B)
    struct.pack_into("<I", out, opt + 108, 16)  # data directories
    struct.pack_into("<II", out, opt + 112, 0x1000, 0x60)  # the export table
    sec = opt + 240
    out[sec:sec + 8] = b".edata\0\0"
    struct.pack_into("<IIII", out, sec + 8, 0x200, 0x1000, 0x200, 0x200)
    # The export directory at RVA 0x1000 (file offset 0x200): one function,
    # one name.
    exp = 0x200
    struct.pack_into("<IIIII", out, exp + 20, 1, 1, 0x1030, 0x1028, 0x1038)
    struct.pack_into("<I", out, exp + 0x28, 0x1040)  # the name's RVA
    struct.pack_into("<I", out, exp + 0x30, 0x1000)  # the function's RVA
    out[exp + 0x40:exp + 0x4B] = b"PluginMain\0"
    return bytes(out)


def elf():
    out = bytearray(0x200)
    out[0:16] = b"\x7fELF\x02\x01\x01" + bytes(9)
    # A shared object for x86-64, two program headers at 64.
    struct.pack_into("<HHIQQQIHHHHHH", out, 16, 3, 62, 1, 0, 64, 0, 0, 64, 56, 2, 64, 0, 0)
    struct.pack_into("<IIQQQQQQ", out, 64, 1, 5, 0, 0, 0, 0x200, 0x200, 0x1000)  # PT_LOAD
    struct.pack_into("<IIQQQQQQ", out, 120, 2, 6, 0x180, 0x180, 0x180, 0x20, 0x20, 8)  # PT_DYNAMIC
    return bytes(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in (("dll-with-plugin-main", dll()), ("elf-shared-object", elf())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


main()
